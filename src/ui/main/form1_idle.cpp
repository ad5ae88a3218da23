// The main window's side of the idle lock: every tick of Timer2 keeps the buttons and the
// clock line in place and shows the time; after a minute without input the window saves
// the current note and closes the login behind the lock notice.
#include "ui/main/form1.h"

#include "ui/main/window_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace talvenor {

void Form1::placeButtonsAndClock()
{
    applyPendingOuterSize();
    const QRect outer = frameGeometry();
    const TickPlacement at = tickPlacement(outer.width() * kTwipsPerPixel,
                                           outer.height() * kTwipsPerPixel, m_buttonWidthTwips);
    m_command2LeftTwips = at.command2Left;
    m_Command2->move(qRound(at.command2Left / kTwipsPerPixel), m_Command2->y());
    m_Command3->move(qRound(at.command3Left / kTwipsPerPixel), m_Command3->y());
    // The clock line keeps its distance from the bottom edge, but never lies over the note:
    // a window frame thinner than the one the distance was made for would put it there,
    // in dark letters on the editor's dark green.
    const int clockTop = qRound(at.label2Top / kTwipsPerPixel);
    m_Label2->move(m_Label2->x(), std::max(clockTop, m_unTXT->geometry().bottom() + 1));
    m_Label2->setText(clockText(now()));
}

void Form1::lockAfterIdle()
{
    // A failed save asks the user; a second minute passing meanwhile must not ask again.
    if (m_idleLocking)
        return;
    m_idleLocking = true;
    const bool saved = !(m_TextDirty && mayStoreNote()) || SaveCurrentRecord();
    m_idleLocking = false;
    if (!saved)
        return; // the edit is still only in the editor: it stays there, unlocked
    // Only a logged-in window locks: a logged-out one has nothing to close, and one locked
    // for good may only be ended (logging in again would let it store notes once more).
    if (m_session != SessionState::LoggedIn)
        return;
    m_LoginPasswordCheck.clear();
    setSession(SessionState::LoggedOut, m_protected);
    forgetOpenNote();
    setEditorText(idleLockNotice(now()));
    m_Pss0->setFocus();
}

} // namespace talvenor
