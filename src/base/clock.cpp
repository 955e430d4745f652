/*
 * Supplies one shared clock, built on first use, that reads local time and waits by blocking the
 * calling thread.
 */
#include "base/clock.h"

#include <QThread>

namespace tavlin {
namespace {
class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
    void sleepMs(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
};
} // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

} // namespace tavlin
