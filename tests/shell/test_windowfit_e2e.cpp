// The main window on the screens clinics use, under a real window manager (openbox on Xvfb):
// maximised, it takes the screen's area and no more, and every button of every page lies
// within it. Offscreen there is no window manager to maximise anything, so this needs both
// programs; without them the test is skipped and says so.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QString kDriver = QStringLiteral(TAVLIN_BINARY_DIR "/tests/shell/window_fit_driver");

// A process ended (killed if need be) when its owner goes.
struct Running {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running(Running&&) = default;
    Running& operator=(Running&&) = default;
    ~Running() {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
};

// An X server of `size` on a display number it chooses itself, and openbox on it.
struct Desktop {
    Running server;
    Running manager;
    QString display;
    QTemporaryDir home; // openbox's settings and cache
};

bool startDesktop(Desktop& desktop, const QString& size) {
    desktop.server.process->start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
         size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // The server writes its display number once it accepts clients.
    for (int i = 0; i < 200 && !desktop.server.process->canReadLine(); ++i) {
        desktop.server.process->waitForReadyRead(100);
    }
    if (!desktop.server.process->canReadLine()) {
        return false;
    }
    desktop.display = QLatin1Char(':') + QString::fromLatin1(desktop.server.process->readLine().trimmed());

    // openbox runs its --startup command once it manages the screen.
    const QString started = desktop.home.filePath(QStringLiteral("started"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop.display);
    env.insert(QStringLiteral("HOME"), desktop.home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), desktop.home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), desktop.home.filePath(QStringLiteral("cache")));
    desktop.manager.process->setProcessEnvironment(env);
    desktop.manager.process->start(QStringLiteral("openbox"),
                                   {QStringLiteral("--startup"), QStringLiteral("touch ") + started});
    for (int i = 0; i < 200 && !QFile::exists(started); ++i) {
        QTest::qWait(100);
    }
    return QFile::exists(started);
}

struct Findings {
    QRect screen, frame, client;
    QStringList outside;
    int pages = 0;
    QString output;
};

QRect rectOf(const QString& line) {
    const QStringList f = line.split(QLatin1Char(' '));
    return f.size() == 5 ? QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()) : QRect();
}

Findings runDriver(const QString& display) {
    QProcess driver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    driver.setProcessEnvironment(env);
    driver.start(kDriver, {});
    Findings found;
    if (!driver.waitForFinished(120000)) {
        driver.kill();
        driver.waitForFinished();
    }
    found.output =
        QString::fromUtf8(driver.readAllStandardOutput()) + QString::fromUtf8(driver.readAllStandardError());
    for (const QString& line : found.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("screen "))) {
            found.screen = rectOf(line);
        } else if (line.startsWith(QLatin1String("frame "))) {
            found.frame = rectOf(line);
        } else if (line.startsWith(QLatin1String("client "))) {
            found.client = rectOf(line);
        } else if (line.startsWith(QLatin1String("outside "))) {
            found.outside << line;
        } else if (line.startsWith(QLatin1String("pages "))) {
            found.pages = line.mid(6).toInt();
        }
    }
    return found;
}

} // namespace

class TestWindowFitE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        for (const char* program : {"Xvfb", "openbox"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed: the window's fit to the screen under a "
                                                "window manager is not tested")
                                     .arg(QLatin1String(program))));
            }
        }
        QVERIFY2(QFile::exists(kDriver), qPrintable(kDriver));
    }

    void windowFitsTheScreen_data() {
        QTest::addColumn<QString>("size");
        QTest::newRow("1280x1024") << QStringLiteral("1280x1024");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
    }

    // Several starts: the window manager's answer races the program's own steps.
    void windowFitsTheScreen() {
        QFETCH(QString, size);
        Desktop desktop;
        QVERIFY2(startDesktop(desktop, size), "Xvfb with openbox did not start");
        for (int start = 0; start < 3; ++start) {
            const Findings found = runDriver(desktop.display);
            QVERIFY2(found.pages >= 10, qPrintable(found.output));
            // The frame fills the screen's available area: nothing beyond it, no strip left over.
            QVERIFY2(found.frame == found.screen, qPrintable(found.output));
            QVERIFY2(found.screen.contains(found.client), qPrintable(found.output));
            QVERIFY2(found.outside.isEmpty(), qPrintable(found.outside.join(QLatin1Char('\n'))));
        }
    }
};

QTEST_GUILESS_MAIN(TestWindowFitE2e)
#include "test_windowfit_e2e.moc"
