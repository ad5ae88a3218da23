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

    // Starts Timer2 at once. source may be null (only the program's own input counts then);
    // it must outlive this.
    explicit IdleLock(IdleSource* source, QObject* parent = nullptr);

    QTimer* Timer2() const { return m_timer; }

    // One tick of Timer2, as the timer runs it: tick() first, then the idle check, which
    // emits idleLimitReached when the input-free time has reached the limit and it was below
    // the limit at the previous check (or this is the first check). When the idle source
    // cannot answer (or there is none), the input-free time is the program's own: the ticks
    // since its last key or mouse input. The minute is never skipped.
    void Timer2_Timer();

    // The program's own input: a key, a button, a wheel turn or a move of the mouse in any
    // of its windows. Counted from the application, so every window's input counts.
    void noteOwnInput() { m_ownIdleMilliseconds = 0; }
    uint32_t ownIdleMilliseconds() const { return m_ownIdleMilliseconds; }

signals:
    // Every tick, logged in or not: the window's clock and placement.
    void tick();
    // Once per input-free stretch that reaches the limit: the window saves and locks.
    void idleLimitReached();

private:
    IdleSource* m_source;
    QTimer* m_timer;
    bool m_armed = true; // the limit has not yet been reported for this input-free stretch
    uint32_t m_ownIdleMilliseconds = 0; // ticks since the program's own last input

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// "北京时间：yyyy年MM月dd日 hh:mm:ss": the clock line (hour 00 to 23, a blank before it).
QString clockText(const QDateTime& when);

// Written into the editor when the window locks itself; ends in the notices' time stamp.
QString idleLockNotice(const QDateTime& when);

} // namespace talvenor
