// The lock the window enters at once when the desktop locks or the computer goes to
// sleep: the current note is saved when it may be stored, then the login is closed behind
// the lock notice, as after a minute without input.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"

#include <QLineEdit>

namespace talvenor {

namespace {

// The notice written over the note when the window locks itself.
QString lockNoticeText(const QDateTime& when)
{
    return QStringLiteral(
               "\r\n → Talvenor已超时自动进入锁定状态。"
               "\r\n\r\n   ● 请重新登陆验证用户密码！"
               "\r\n\r\n   ● 本程序默认为一分钟无键盘鼠标操作后开启自我保护功能。"
               "\r\n\r\n   ● 温馨提示！请注意使用后即时关闭程序，保护用户信息 {本本} 有责！^_^"
               "\r\n\r\n   锁定时间：") +
           noticeTimeStamp(when);
}

} // namespace

void Form1::lockNow()
{
    if (m_TextDirty && mayStoreNote() && !SaveCurrentRecord())
        return; // the note could not be stored and stays in the editor, marked unsaved
    if (sessionState() != SessionState::LoggedIn)
        return; // nobody is logged in, or the window may only be ended
    m_LoginPasswordCheck.clear();
    setSession(SessionState::LoggedOut, isProtected());
    setEditorText(lockNoticeText(now()));
    m_Pss0->setFocus();
}

} // namespace talvenor
