#pragma once
// The signals that end a session (a logout, a shutdown, Ctrl+C on a console) end the program as
// its exit does: the event loop stops, the window goes and LibreOffice with it. The handler only
// writes the signal's number to a socket; the event loop reads it.

#include <QObject>

#include <array>

class QSocketNotifier;

namespace tavlin {

class EndSignals final : public QObject {
    Q_OBJECT

public:
    // Handles SIGTERM, SIGHUP and SIGINT from now on (one the starter ignores stays ignored).
    EndSignals();

    // A signal that came before anyone listened (while the window was being built); 0 for none.
    [[nodiscard]] int early() const { return m_early; }

signals:
    void received(int number);

private:
    static void handle(int number);
    void readSignal();

    static inline std::array<int, 2> s_pair{-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    int m_early = 0;
};

} // namespace tavlin
