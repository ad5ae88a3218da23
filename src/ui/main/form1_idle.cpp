// The main window's side of Timer2: every tick keeps the buttons and the clock line in place
// and shows the time. (The lock itself, after a minute without input, is form1_lock.cpp.)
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

} // namespace talvenor
