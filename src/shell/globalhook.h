#pragma once
// globalhook: the last stop of a failure that nothing else caught. It writes the call trace,
// then the kind and text, to standard error and as one ERROR entry to the log; it shows the
// user nothing.

#include <QApplication>
#include <QString>

namespace tavlin {

void globalhook(const QString& kind, const QString& value, const QString& trace);

// Routes escaped failures to globalhook: reportEscapedFailure (threads, start-up), std::terminate,
// and the fatal signals SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, whose call trace is written to
// standard error and appended to `logPath` before the signal is raised again.
void installGlobalHook(const QString& logPath);

// The application object: a failure that escapes an event handler is caught here and handed to
// globalhook; the event loop goes on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tavlin
