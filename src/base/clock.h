#pragma once
// The clock seam: ids, report numbers, time stamps and waits read time through it, so tests
// can fix or step it.

#include <QDateTime>

namespace tavlin {

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
    virtual void sleepMs(int ms) = 0;
};

// The local system clock.
Clock& systemClock();

// A settable clock for tests: `sleepMs` only advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start) : m_now(std::move(start)) {}
    [[nodiscard]] QDateTime now() const override { return m_now; }
    void sleepMs(int ms) override { m_now = m_now.addMSecs(ms); }
    void set(const QDateTime& t) { m_now = t; }

private:
    QDateTime m_now;
};

} // namespace tavlin
