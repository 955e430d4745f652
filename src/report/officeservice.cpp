#include "report/officeservice.h"

#include "base/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>

#include <signal.h> // NOLINT(modernize-deprecated-headers): kill() is POSIX, <csignal> need not declare it
#include <unistd.h>

// Resources of a static library are registered by hand, outside any namespace.
static void initOfficeServiceResource() {
    Q_INIT_RESOURCE(officeservice);
}

namespace tavlin {
namespace {

constexpr int kTermWaitMs = 1500;
constexpr int kKillWaitMs = 5000;

// A pipe name no other running office uses.
QString pipeName() {
    static std::atomic<int> counter{0};
    return fmt(QStringLiteral("tavlin-{0}-{1}"), QString::number(QCoreApplication::applicationPid()),
               QString::number(++counter));
}

} // namespace

QString unoPython() {
    // Debian's UNO module belongs to the system's interpreter, whatever else PATH offers.
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QString();
}

QProcessEnvironment officeEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD")); // a sanitizer's runtime must not be forced into the office
    return env;
}

OfficeService::OfficeService(QString officeProgram, QString workDir, QObject* parent)
    : QObject(parent), m_program(std::move(officeProgram)), m_workDir(std::move(workDir)) {}

OfficeService::~OfficeService() {
    stop();
}

QString OfficeService::scriptPath() {
    initOfficeServiceResource();
    QString path = QDir(m_workDir).filePath(QStringLiteral("officeservice.py"));
    if (!QFileInfo::exists(path)) {
        QFile::copy(QStringLiteral(":/tavlin/officeservice.py"), path);
    }
    return path;
}

void OfficeService::start() {
    if (m_state != State::Stopped) {
        return;
    }
    const QString python = unoPython();
    const QString script = scriptPath();
    if (python.isEmpty() || !QFileInfo::exists(script)) {
        m_state = State::Unavailable;
        m_lastWord = QStringLiteral("no Python interpreter for UNO");
        QMetaObject::invokeMethod(
            this, [this] { emit unavailable(m_lastWord); }, Qt::QueuedConnection);
        return;
    }
    m_state = State::Starting;
    m_group = 0;
    m_lastWord.clear();
    m_process = new QProcess(this);
    m_process->setProcessEnvironment(officeEnvironment());
    m_process->setWorkingDirectory(m_workDir);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &OfficeService::readLines);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &OfficeService::ended);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_lastWord = fmt(QStringLiteral("service cannot start: {0}"), m_process->errorString());
            ended();
        }
    });
    m_process->start(python, {QStringLiteral("-I"), script, m_program, m_workDir, pipeName()});
}

void OfficeService::convert(const QString& input, const QString& output) {
    if (m_state != State::Ready) {
        emit converted(false, QStringLiteral("office not ready"));
        return;
    }
    m_state = State::Converting;
    const QString line = QStringLiteral("convert\t") + input + QLatin1Char('\t') + output + QLatin1Char('\n');
    m_process->write(line.toUtf8());
}

void OfficeService::readLines() {
    while (m_process != nullptr && m_process->canReadLine()) {
        handleLine(QString::fromUtf8(m_process->readLine()).trimmed());
    }
}

void OfficeService::handleLine(const QString& line) {
    const QString word = line.section(QLatin1Char('\t'), 0, 0);
    const QString rest = line.section(QLatin1Char('\t'), 1);
    if (word == QLatin1String("group")) {
        m_group = rest.toLongLong();
    } else if (word == QLatin1String("ready") && m_state == State::Starting) {
        m_state = State::Ready;
        emit ready();
    } else if ((word == QLatin1String("done") || word == QLatin1String("error")) &&
               m_state == State::Converting) {
        m_state = State::Ready;
        emit converted(word == QLatin1String("done"), rest);
    } else if (word == QLatin1String("unavailable") || word == QLatin1String("lost")) {
        m_lastWord = rest;
    }
}

// The service ended by itself: at start it could not bring the office up; later the office died.
void OfficeService::ended() {
    if (m_process == nullptr) {
        return;
    }
    readLines();
    const State was = m_state;
    // The service's own last word, else the end of what Python printed (a traceback, say).
    const QString errors = QString::fromUtf8(m_process->readAllStandardError()).trimmed();
    const QString reason = !m_lastWord.isEmpty() ? m_lastWord
                                                 : fmt(QStringLiteral("service ended (exit {0}): {1}"),
                                                       QString::number(m_process->exitCode()),
                                                       errors.section(QLatin1Char('\n'), -1));
    killGroup(); // whatever the service left behind
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    m_group = 0;
    if (was == State::Starting) {
        m_state = State::Unavailable;
        emit unavailable(reason);
    } else {
        m_state = State::Stopped;
        emit lost(reason);
    }
}

void OfficeService::stop() {
    if (m_process == nullptr) {
        return;
    }
    m_state = State::Stopped; // nothing is answered from here on
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        // Asked to end, the service ends its office and collects it; killed, it could not.
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(kTermWaitMs)) {
            readLines();
            killGroup();
            m_process->waitForFinished(kKillWaitMs);
        }
    }
    readLines();
    killGroup();
    delete m_process;
    m_process = nullptr;
    m_group = 0;
}

// The group the service made for itself and announced; never the program's own.
void OfficeService::killGroup() {
    if (m_group > 0 && m_group != ::getpgid(0)) {
        ::kill(-static_cast<pid_t>(m_group), SIGKILL);
    }
    if (m_process != nullptr && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
    }
}

} // namespace tavlin
