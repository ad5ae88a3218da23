// The idle lock: the window's one-second clock timer Timer2 and the desktop's idle source.
// Every tick it lets the window place its buttons and clock, then asks the idle source and
// says once when a minute has passed without keyboard or mouse input anywhere.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

class QDateTime;
class QTimer;

namespace talvenor {

class IdleSource;

class IdleLock : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMilliseconds = 1000;
    // Input-free time after which the window locks.
    static constexpr uint32_t kIdleLimitMilliseconds = 60000;

    // Starts Timer2 at once. source may be null (no idle check then); it must outlive this.
    explicit IdleLock(IdleSource* source, QObject* parent = nullptr);

    QTimer* Timer2() const { return m_timer; }

    // One tick of Timer2, as the timer runs it: tick() first, then the idle check, which
    // emits idleLimitReached when the input-free time has reached the limit and it was below
    // the limit at the previous check (or this is the first check). An idle source that
    // cannot answer skips the check for this tick.
    void Timer2_Timer();

signals:
    // Every tick, logged in or not: the window's clock and placement.
    void tick();
    // Once per input-free stretch that reaches the limit: the window saves and locks.
    void idleLimitReached();

private:
    IdleSource* m_source;
    QTimer* m_timer;
    bool m_armed = true; // the limit has not yet been reported for this input-free stretch
};

// "北京时间：yyyy年MM月dd日 hh:mm:ss": the clock line (hour 00 to 23, a blank before it).
QString clockText(const QDateTime& when);

// Written into the editor when the window locks itself; ends in the notices' time stamp.
QString idleLockNotice(const QDateTime& when);

} // namespace talvenor
