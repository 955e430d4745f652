/*
 * Carries SIGTERM, SIGHUP and SIGINT from the signal handler into the event loop over a socket
 * pair. The handler writes the number as one byte; readSignal empties the other end and emits
 * received, or keeps the first number in m_early while nothing is connected.
 */
#include "shell/endsignals.h"

#include "base/log.h"
#include "base/text.h"

#include <QMetaMethod>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace tavlin {

EndSignals::EndSignals() {
    // Non-blocking, so that the loop in readSignal ends when the socket is empty and a full socket
    // cannot hold up the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pair.data()) != 0) {
        TLOG_WARNING(fmt("End signals not watched: {0}", QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_notifier = new QSocketNotifier(s_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = &EndSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            ::sigaction(number, &action, nullptr);
        }
    }
}

void EndSignals::handle(int number) {
    // write is among the calls POSIX allows in a signal handler.
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(s_pair[0], &byte, 1);
}

void EndSignals::readSignal() {
    unsigned char byte = 0;
    while (::read(s_pair[1], &byte, 1) == 1) {
        if (isSignalConnected(QMetaMethod::fromSignal(&EndSignals::received))) {
            emit received(byte);
        } else if (m_early == 0) {
            m_early = byte;
        }
    }
}

} // namespace tavlin
