#include "shell/startup.h"

#include "base/failure.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/mocatalog.h"
#include "base/qtcompat.h"
#include "base/text.h"
#include "config/config.h"
#include "shell/catalogtranslator.h"
#include "shell/endsignals.h"
#include "shell/globalhook.h"
#include "shell/mainwindow.h"
#include "shell/programdir.h"
#include "shell/tipwindow.h"
#include "store/backup.h"
#include "store/mysqlite.h"
#include "store/trash.h"
#include "store/workingdata.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlin {
namespace {

enum ExitStatus { Normal = 0, StartFailed = 1, NoCatalog = 2, NoWorkingFiles = 3 };

constexpr int kDefaultLogDays = 90;

// Daily logs kept for the days config.ini sets ([Log] Days); older ones go.
void removeOldLogs() {
    const int days = configWholeNumber(QStringLiteral("Log"), QStringLiteral("Days"), 1, kDefaultLogDays);
    for (const QString& name :
         log::removeOldDailyFiles(QStringLiteral("./log"), QDate::currentDate(), days)) {
        TLOG_WARNING(fmt("Old log file {0} not removed", name));
    }
}

void printError(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString lockErrorName(QLockFile::LockError error) {
    switch (error) {
    case QLockFile::NoError:
        return QStringLiteral("no error");
    case QLockFile::LockFailedError:
        return QStringLiteral("held by another process");
    case QLockFile::PermissionError:
        return QStringLiteral("permission denied");
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("unknown error");
}

bool processRunning(qint64 pid) {
    if (pid <= 0) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A lock file whose owner no longer runs on this host is taken over; a live owner never is.
void removeLockOfDeadOwner(QLockFile& lock) {
    qint64 pid = 0;
    QString hostname;
    QString appname;
    if (!lock.getLockInfo(&pid, &hostname, &appname)) {
        return;
    }
    const bool thisHost = hostname.isEmpty() || hostname == QSysInfo::machineHostName();
    if (thisHost && !processRunning(pid)) {
        TLOG_WARNING(fmt("Lock file of process {0}, which no longer runs, taken over", QString::number(pid)));
        lock.removeStaleLockFile();
    }
}

bool acquireInstanceLock(QLockFile& lock) {
    if (lock.tryLock(0)) {
        return true;
    }
    removeLockOfDeadOwner(lock);
    return lock.tryLock(2000);
}

// A notice that ends the start (a second instance, an unreachable server). Test hook (test
// builds only): TAVLIN_TEST_AUTOCLOSE_NOTICE_MS prints the notice to standard output and closes
// it (as Cancel) after that many milliseconds.
void showNotice(const QString& text) {
    TipWindow tip;
    tip.InitBase(0, text);
#ifdef TAVLIN_TEST_HOOKS
    bool ok = false;
    const int closeAfter = qEnvironmentVariableIntValue("TAVLIN_TEST_AUTOCLOSE_NOTICE_MS", &ok);
    if (ok && closeAfter >= 0) {
        std::fprintf(stdout, "notice: %s\n", tip.label_tips->text().toUtf8().constData());
        std::fflush(stdout);
        QTimer::singleShot(closeAfter, &tip, &TipWindow::btnCancel);
    }
#endif
    tip.exec();
}

int showAlreadyRunning() {
    showNotice(_("软件已经运行"));
    return Normal;
}

enum class WriteProblem { None, DiskFull, NotWritable, Other };

// What a trial write in the working directory meets, with the system's words for the log.
std::pair<WriteProblem, QString> trialWrite() {
    const QByteArray name = QFile::encodeName(QStringLiteral("./.tavlin-write-check"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const QByteArray block(4096, '\0');
        errno = 0;
        if (::write(fd, block.constData(), static_cast<size_t>(block.size())) != block.size() ||
            ::fsync(fd) != 0) {
            error = errno != 0 ? errno : ENOSPC;
        }
        ::close(fd);
        ::unlink(name.constData());
    }
    const QString words = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case 0:
        return {WriteProblem::None, {}};
    case ENOSPC:
    case EDQUOT:
        return {WriteProblem::DiskFull, words};
    case EACCES:
    case EPERM:
    case EROFS:
        return {WriteProblem::NotWritable, words};
    default:
        return {WriteProblem::Other, words};
    }
}

// The lock could not be taken: another instance holds it, or it cannot be written here (a full
// disk, a folder the user may not write). The log may be unwritable too: standard error as well.
int refuseStart(QLockFile::LockError error) {
    if (error == QLockFile::LockFailedError) {
        TLOG_WARNING(fmt("Lock ./tavlin.lock failed: {0}", lockErrorName(error)));
        return showAlreadyRunning();
    }
    const auto [problem, words] = trialWrite();
    const QString line = fmt("Lock ./tavlin.lock cannot be written ({0}): {1}", lockErrorName(error),
                             words.isEmpty() ? QStringLiteral("a trial write worked") : words);
    TLOG_ERROR(line);
    printError(line);
    switch (problem) {
    case WriteProblem::DiskFull:
        showNotice(_("磁盘已满，程序无法启动。请清理磁盘空间后再启动程序。"));
        break;
    case WriteProblem::NotWritable:
        showNotice(_("程序的工作文件夹不可写，程序无法启动。请检查文件夹的权限。"));
        break;
    case WriteProblem::None:
    case WriteProblem::Other:
        showNotice(_("无法在程序的工作文件夹中写入文件，程序无法启动。") + QLatin1Char('\n') + words);
        break;
    }
    return NoWorkingFiles;
}

bool makeWorkingDir(const QString& path) {
    if (QDir(path).exists() || QDir().mkpath(path)) {
        return true;
    }
    printError(fmt("Cannot create the directory {0}", path));
    return false;
}

bool g_restart = false;

} // namespace

void requestRestart() {
    g_restart = true;
}

bool restartRequested() {
    return g_restart;
}

void cancelRestart() {
    g_restart = false;
}

bool startAgain(QLockFile& lock, const QString& program, const QStringList& arguments) {
    lock.unlock();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QDir::currentPath(), &pid)) {
        TLOG_ERROR(QStringLiteral("The program could not be started again"));
        printError(QStringLiteral("The program could not be started again; start it by hand."));
        return false;
    }
    TLOG_WARNING(fmt("The program starts again as process {0}", QString::number(pid)));
    return true;
}

int runTavlin(int& argc, char** argv) {
    // Catalogs, before anything is made: the program directory comes from the executable.
    const QString programDir = resolvedProgramDir();
    if (programDir.isEmpty()) {
        printError(QStringLiteral("Cannot determine the program directory"));
        return NoCatalog;
    }
    const CatalogLoad catalogs = loadCatalogs(programDir, QStringLiteral("tavlin"));
    if (!catalogs.catalog) {
        printError(fmt("Cannot load the message catalogs: {0}", catalogs.error));
        return NoCatalog;
    }
    setCatalog(catalogs.catalog);

    // Everything the program makes holds patient data: its owner's only.
    ::umask(077);

    // Working directories, log file name, program directory.
    if (!makeWorkingDir(QStringLiteral("./log"))) {
        return NoWorkingFiles;
    }
    const QString logfilename = log::dailyFileName(QDate::currentDate());
    if (!makeWorkingDir(QStringLiteral("./reports"))) {
        return NoWorkingFiles;
    }
    local_root();

    // Failure hook, then the log.
    installGlobalHook(logfilename);
    if (!log::open(logfilename)) {
        printError(fmt("Cannot open the log file {0}", logfilename));
        return NoWorkingFiles;
    }
    log::setThreshold(log::Level::Warning);
    log::installQtMessageHandler();
    // Also what an older version, or a folder made by hand, left readable by others.
    makeWorkingDataPrivate(QDir(programDir) == QDir::current());

    // The application.
    qtcompat::enableHighDpiScaling();
    Application app(argc, argv);
    installTranslations(app, shownLanguage(catalogs.files));
    EndSignals endSignals;

    // One instance at a time.
    QLockFile lock(QStringLiteral("./tavlin.lock"));
    if (!acquireInstanceLock(lock)) {
        return refuseStart(lock.error());
    }

    // The main window; a failure while it is built ends the start through globalhook.
    std::unique_ptr<m_window> window;
    try {
        window = std::make_unique<m_window>();
    } catch (const SchemaRefused& e) {
        // The store's log entry already gives both versions.
        showNotice(QString::fromStdString(e.what()));
        return StartFailed;
    } catch (const ServerUnreachable& e) {
        // The store's log entry already names the server and the cause: no second one.
        showNotice(_("无法连接数据库服务器，程序无法启动。") + QLatin1Char('\n') +
                   QString::fromStdString(e.what()));
        return StartFailed;
    } catch (const std::exception& e) {
        reportEscapedFailure(e);
        return StartFailed;
    } catch (...) {
        reportEscapedFailure();
        return StartFailed;
    }
    // The store is open: what a crash interrupted is finished or undone before any list shows;
    // deletions kept past their days go for good.
    settleTrash(QDateTime::currentDateTime(), trashDays());
    recoverReports();
    if (!onServer()) {
        removeBackupLeftovers(dailyBackupFolder().path); // of a backup that was killed
    }
    removeOldLogs();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window.get(), &m_window::stopDownload);
    QObject::connect(&endSignals, &EndSignals::received, window.get(), [&window](int number) {
        TLOG_WARNING(fmt("Ended by signal {0}", QString::number(number)));
        window->btnQuitSystem();
    });
    if (endSignals.early() != 0) {
        TLOG_WARNING(fmt("Ended by signal {0}", QString::number(endSignals.early())));
        return Normal;
    }
    window->show();
    window->raise();
    const int status = QApplication::exec();
    // A download still running is interrupted and waited for before the process ends.
    window.reset();
    if (restartRequested()) {
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty()) {
            arguments.removeFirst();
        }
        startAgain(lock, QCoreApplication::applicationFilePath(), arguments);
    }
    return status;
}

} // namespace tavlin
