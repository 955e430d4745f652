#include "shell/globalhook.h"

#include "base/failure.h"
#include "base/log.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavlin {
namespace {

// Descriptor of the log file for the signal handler, which may not take locks or allocate.
volatile int g_logFd = -1;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

void writeAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: write(2) and backtrace_symbols_fd only (backtrace is primed at install).
void onFatalSignal(int sig) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    for (const int fd : {STDERR_FILENO, static_cast<int>(g_logFd)}) {
        if (fd < 0) {
            continue;
        }
        writeAll(fd, "CRITICAL: fatal signal ");
        writeAll(fd, signalName(sig));
        writeAll(fd, ", call trace:\n");
        ::backtrace_symbols_fd(frames, count, fd);
    }
    // The handler was reset on entry (SA_RESETHAND): the default action ends the process.
    ::raise(sig);
}

[[noreturn]] void onTerminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reportEscapedFailure(e);
        } catch (...) {
            reportEscapedFailure();
        }
    } else {
        globalhook(QStringLiteral("std::terminate"), QStringLiteral("terminate called without a failure"),
                   callTrace(1));
    }
    // Already reported: abort without a second trace from the signal handler.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void installSignalHandlers() {
    // The first backtrace() loads the unwinder; doing it here keeps the handler from allocating.
    void* prime[1];
    ::backtrace(prime, 1);
    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int sig : kFatalSignals) {
        ::sigaction(sig, &action, nullptr);
    }
}

} // namespace

void globalhook(const QString& kind, const QString& value, const QString& trace) {
    const QString text = QStringLiteral("Escaped failure, call trace:\n%1%2: %3").arg(trace, kind, value);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    TLOG_ERROR(text);
}

void installGlobalHook(const QString& logPath) {
    setFailureHook(&globalhook);
    std::set_terminate(&onTerminate);
    if (g_logFd < 0) {
        g_logFd =
            ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    installSignalHandlers();
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // A failure may not unwind through Qt's event dispatch: stop it here, report it, go on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportEscapedFailure(e);
    } catch (...) {
        reportEscapedFailure();
    }
    return false;
}

} // namespace tavlin
