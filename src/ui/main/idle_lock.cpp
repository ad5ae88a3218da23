// The idle lock's timer and check, and the two texts it shows: the clock and the notice.
#include "ui/main/idle_lock.h"

#include "platform/services.h"
#include "ui/main/notices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QTimer>

namespace talvenor {

IdleLock::IdleLock(IdleSource* source, QObject* parent)
    : QObject(parent), m_source(source), m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("Timer2"));
    m_timer->setInterval(kTickMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &IdleLock::Timer2_Timer);
    m_timer->start();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool IdleLock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        noteOwnInput();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleLock::Timer2_Timer()
{
    emit tick();
    if (m_ownIdleMilliseconds <= UINT32_MAX - kTickMilliseconds)
        m_ownIdleMilliseconds += kTickMilliseconds;
    std::optional<uint32_t> idle = m_source ? m_source->idleMilliseconds() : std::nullopt;
    // A desktop that cannot say how long it has been idle never skips the lock: the
    // program's own input counts instead.
    if (!idle)
        idle = m_ownIdleMilliseconds;
    if (*idle < kIdleLimitMilliseconds) {
        m_armed = true;
        return;
    }
    // Reported once: the save and the lock need doing once, and a save that fails and asks
    // the user must not be asked again every second while nobody is there to answer.
    if (!m_armed)
        return;
    m_armed = false;
    emit idleLimitReached();
}

QString clockText(const QDateTime& when)
{
    return QStringLiteral("北京时间：") + when.toString(QStringLiteral("yyyy年MM月dd日 HH:mm:ss"));
}

QString idleLockNotice(const QDateTime& when)
{
    const QString twoBreaks = QStringLiteral("\r\n\r\n");
    return QStringLiteral("\r\n") + QStringLiteral(" → Talvenor已超时自动进入锁定状态。") +
           twoBreaks + QStringLiteral("   ● 请重新登陆验证用户密码！") + twoBreaks +
           QStringLiteral("   ● 本程序默认为一分钟无键盘鼠标操作后开启自我保护功能。") + twoBreaks +
           QStringLiteral(
               "   ● 温馨提示！请注意使用后即时关闭程序，保护用户信息 {本本} 有责！^_^") +
           twoBreaks + QStringLiteral("   锁定时间：") + noticeTimeStamp(when);
}

} // namespace talvenor
