// The main window's layout on every resize (first display, maximize, restore, minimize):
// the editor, the clock line and the undo and redo buttons take their places, the focus
// goes to the password box, and the window's outer size is stored for the next start.
#include "ui/main/form1.h"

#include "ui/main/window_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

namespace talvenor {

namespace {

int toPixels(double twips)
{
    return qRound(twips / kTwipsPerPixel);
}

} // namespace

void Form1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A correction of the size brings a resize of its own, which lays out and stores; this
    // one's size (a frame too large) is not stored.
    if (applyPendingOuterSize())
        return;
    Form_Resize();
}

void Form1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window manager's frame usually arrives with a move, not a resize.
    applyPendingOuterSize();
}

void Form1::Form_Resize()
{
    const QRect outer = frameGeometry();
    ResizeInput in;
    in.windowWidth = outer.width() * kTwipsPerPixel;
    in.windowHeight = outer.height() * kTwipsPerPixel;
    in.clientWidth = width() * kTwipsPerPixel;
    in.clientHeight = height() * kTwipsPerPixel;
    const QRect screenRect = screen() ? screen()->geometry() : outer;
    in.screenWidth = screenRect.width() * kTwipsPerPixel;
    in.screenHeight = screenRect.height() * kTwipsPerPixel;
    in.maximized = isMaximized();
    in.editorWidthRatio = m_EditorWidthRatio;
    in.editorHeightRatio = m_EditorHeightRatio;
    in.buttonWidth = m_buttonWidthTwips;
    in.buttonHeight = m_buttonHeightTwips;
    in.command2Left = m_command2LeftTwips;
    const ResizeLayout out = resizeLayout(in);

    m_unTXT->resize(toPixels(out.editorWidth), toPixels(out.editorHeight));
    m_Label2->move(m_Label2->x(), toPixels(out.label2Top));
    m_buttonWidthTwips = out.buttonWidth;
    m_buttonHeightTwips = out.buttonHeight;
    m_command2LeftTwips = out.command2Left;
    const int buttonWidth = toPixels(out.buttonWidth);
    const int buttonHeight = toPixels(out.buttonHeight);
    m_Command2->setGeometry(toPixels(out.command2Left), m_Command2->y(), buttonWidth, buttonHeight);
    m_Command3->setGeometry(toPixels(out.command3Left), m_Command3->y(), buttonWidth, buttonHeight);

    // From here on failing steps are skipped. Whoever starts typing at once types into the
    // password box, never into the editor where the password would stand in clear.
    m_Pss0->setFocus();
    storeWindowGeometry();
}

void Form1::storeWindowGeometry()
{
    const QRect outer = frameGeometry();
    const double widthTwips = outer.width() * kTwipsPerPixel;
    const double heightTwips = outer.height() * kTwipsPerPixel;
    if (!isStorableWindowSize(widthTwips, heightTwips, isMinimized()))
        return;
    // A window locked for good writes nothing more to the data file; without its connection
    // (given up for the password dialog) the size is not stored either.
    if (m_session == SessionState::LockedForGood || !m_db || !m_db->isOpen())
        return;
    // Nothing is written before this start's backup is taken (the size is stored once it
    // is), and nothing ever to a file that turned out to be no sound note data file.
    if (m_startBackupState != StartBackupState::Done || !m_dataFileCheck.sound())
        return;
    // The outer size in whole twips, with the computer name (the stored WindowGeometry).
    const QString geometry = encodeWindowGeometry(
        widthTwips, heightTwips,
        m_services.machine ? m_services.machine->computerNameText() : QString());
    if (geometry == m_storedGeometry)
        return;
    // Without the config row nothing is stored, and the next resize tries again.
    if (noteFile().storeWindowGeometry(geometry).written())
        m_storedGeometry = geometry;
}

bool Form1::applyPendingOuterSize()
{
    if (!m_pendingOuterSize)
        return false;
    const QSize frame = frameGeometry().size() - size();
    if (frame.width() == 0 && frame.height() == 0)
        return false; // no frame known yet: the client size stands for the outer size
    const QSize target = *m_pendingOuterSize - frame;
    m_pendingOuterSize.reset();
    if (isMaximized() || isMinimized() || !target.isValid() || target == size())
        return false;
    resize(target);
    return true;
}

} // namespace talvenor
