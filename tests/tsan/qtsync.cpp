// Preloaded into the test programs by scripts/tsan. Debian's Qt is not built with
// ThreadSanitizer, so the synchronisation inside it (futex-based QMutex and QSemaphore, the end of a QThread)
// is invisible and every hand-over between threads would be reported as a race. This library
// wraps the exported Qt entry points our code calls and tells ThreadSanitizer what they
// guarantee: a mutex's unlock happens before its next lock, and everything a QThread did
// happens before a wait() on it that returns true, a semaphore's release before the
// acquire that takes it. It adds no synchronisation of its own.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}

namespace {

template <typename Function> Function real(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "qtsync: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

// QDeadlineTimer is passed by value in two registers.
struct DeadlineTimer {
    std::int64_t t1;
    std::int64_t t2AndType;
};

using QThreadCurrent = void* (*)();

} // namespace

extern "C" {

// void QMutex::lock()
void _ZN6QMutex4lockEv(void* self) {
    static const auto fn = real<void (*)(void*)>("_ZN6QMutex4lockEv");
    fn(self);
    __tsan_acquire(self);
}

// void QMutex::unlock()
void _ZN6QMutex6unlockEv(void* self) {
    static const auto fn = real<void (*)(void*)>("_ZN6QMutex6unlockEv");
    __tsan_release(self);
    fn(self);
}

// bool QMutex::tryLock(int)
bool _ZN6QMutex7tryLockEi(void* self, int timeout) {
    static const auto fn = real<bool (*)(void*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = fn(self, timeout);
    if (locked) {
        __tsan_acquire(self);
    }
    return locked;
}

// The slow paths of QBasicMutex's inline lock() and unlock(); the fast paths are atomics
// compiled into our own code, which ThreadSanitizer sees on the same address.
void _ZN11QBasicMutex12lockInternalEv(void* self) {
    static const auto fn = real<void (*)(void*)>("_ZN11QBasicMutex12lockInternalEv");
    fn(self);
    __tsan_acquire(self);
}

bool _ZN11QBasicMutex12lockInternalEi(void* self, int timeout) {
    static const auto fn = real<bool (*)(void*, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = fn(self, timeout);
    if (locked) {
        __tsan_acquire(self);
    }
    return locked;
}

void _ZN11QBasicMutex14unlockInternalEv(void* self) {
    static const auto fn = real<void (*)(void*)>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(self);
    fn(self);
}

// bool QThread::wait(QDeadlineTimer) and bool QThread::wait(unsigned long)
bool _ZN7QThread4waitE14QDeadlineTimer(void* self, DeadlineTimer deadline) {
    static const auto fn = real<bool (*)(void*, DeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = fn(self, deadline);
    if (ended) {
        __tsan_acquire(self);
    }
    return ended;
}

bool _ZN7QThread4waitEm(void* self, unsigned long time) {
    static const auto fn = real<bool (*)(void*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = fn(self, time);
    if (ended) {
        __tsan_acquire(self);
    }
    return ended;
}

// bool QThread::isFinished() const
bool _ZNK7QThread10isFinishedEv(const void* self) {
    static const auto fn = real<bool (*)(const void*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = fn(self);
    if (finished) {
        __tsan_acquire(const_cast<void*>(self));
    }
    return finished;
}

// QSemaphore: a release happens before the acquire that takes what it released.
void _ZN10QSemaphore7releaseEi(void* self, int n) {
    static const auto fn = real<void (*)(void*, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(self);
    fn(self, n);
}

void _ZN10QSemaphore7acquireEi(void* self, int n) {
    static const auto fn = real<void (*)(void*, int)>("_ZN10QSemaphore7acquireEi");
    fn(self, n);
    __tsan_acquire(self);
}

bool _ZN10QSemaphore10tryAcquireEi(void* self, int n) {
    static const auto fn = real<bool (*)(void*, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool taken = fn(self, n);
    if (taken) {
        __tsan_acquire(self);
    }
    return taken;
}

bool _ZN10QSemaphore10tryAcquireEii(void* self, int n, int timeout) {
    static const auto fn = real<bool (*)(void*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool taken = fn(self, n, timeout);
    if (taken) {
        __tsan_acquire(self);
    }
    return taken;
}

// A finishing QThread deletes its event dispatcher, which lets go of its GLib main context,
// after run() has returned and before the thread is marked finished: the release that the
// acquire in wait() pairs with.
void g_main_context_unref(void* context) {
    static const auto fn = real<void (*)(void*)>("g_main_context_unref");
    static const auto currentThread = real<QThreadCurrent>("_ZN7QThread13currentThreadEv");
    __tsan_release(currentThread());
    fn(context);
}

} // extern "C"
