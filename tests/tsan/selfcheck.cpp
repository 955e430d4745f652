// Checks the preloaded qtsync library before scripts/tsan trusts it: an unsynchronised write
// from two threads must still be reported, hand-overs through QMutex, QSemaphore and
// QThread::wait must not. usage: tsan_selfcheck race|mutex|semaphore|join
// Exit status 66 (ThreadSanitizer's) when a race was reported.

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int shared = 0; // the memory both threads touch

// Runs `work` on a QThread while `main` runs here; the thread is given time to finish first,
// so that wait() takes its already-finished path.
template <typename Work, typename Main> void twoThreads(Work work, Main main) {
    const std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    QThread::msleep(100);
    main(*thread);
    thread->wait();
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "race") == 0) {
        twoThreads([] { shared = 1; }, [](QThread&) { shared = 2; });
    } else if (std::strcmp(mode, "mutex") == 0) {
        QMutex mutex;
        twoThreads(
            [&] {
                const QMutexLocker lock(&mutex);
                shared = 1;
            },
            [&](QThread&) {
                const QMutexLocker lock(&mutex);
                shared = 2;
            });
    } else if (std::strcmp(mode, "semaphore") == 0) {
        QSemaphore handedOver;
        twoThreads(
            [&] {
                shared = 1;
                handedOver.release();
            },
            [&](QThread&) {
                handedOver.acquire();
                shared = 2;
            });
    } else if (std::strcmp(mode, "join") == 0) {
        twoThreads([] { shared = 1; },
                   [](QThread& thread) {
                       thread.wait();
                       shared = 2;
                   });
    } else {
        std::fprintf(stderr, "usage: tsan_selfcheck race|mutex|semaphore|join\n");
        return 2;
    }
    return shared == 2 ? 0 : 1;
}
