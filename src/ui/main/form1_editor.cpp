// The note editor: its change handler (caret keeping, undo states, the unsaved-changes
// flag) and its mouse handling, which opens the editor menu (form1_editor_menu.cpp) or the
// system menu on a right click.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace talvenor {

void Form1::unTXT_Change()
{
    const QString text = m_unTXT->toPlainText();
    const qsizetype length = text.size();

    // The remembered caret moves by one whichever way the length went; a replacement of the
    // whole text (which puts the caret at 0) thus brings the caret back near its place.
    const qlonglong previous = leadingNumber(m_JsQ1);
    if (length < previous)
        m_Gusbit = QString::number(leadingNumber(m_Gusbit) - 1);
    else if (length > previous)
        m_Gusbit = QString::number(leadingNumber(m_Gusbit) + 1);
    m_JsQ1 = QString::number(length);

    if (isLoginValid())
        m_Command2->setEnabled(m_JsQ1 != m_JsQ0);

    (void)ReadP(UndoStep::Record, text);

    // The first text the window ever shows is not an edit.
    m_TextDirty = m_ChangeSeen;
    m_ChangeSeen = true;
    if (m_TextDirty && allows(SessionAction::StoreNote))
        armAutosave();

    m_unTXT->setFocus();
    // A load replaces the whole text, which leaves the remembered caret as it is (the load
    // moves the caret to the end after this).
    const int selectionStart = m_caretToEndAfterLoad ? 0 : m_unTXT->textCursor().selectionStart();
    if (selectionStart != 0)
        m_Gusbit = QString::number(selectionStart);
    bool ok = false;
    const qlonglong caret = m_Gusbit.toLongLong(&ok);
    if (ok && caret >= 0 && caret <= length && !m_caretToEndAfterLoad)
        setCaret(caret);
}

void Form1::unTXT_Click()
{
    m_UndoBusy = false;
}

void Form1::unTXT_MouseDown(Qt::MouseButton button, const QPoint& globalPos)
{
    if (editorShowsWelcomeNotice())
        setEditorText(QString());

    if (button == Qt::RightButton) {
        if (isLockedForGood()) {
            Form3& menu = form3();
            showPopup(menu.YODK(), globalPos, [&menu, globalPos] { menu.popup(globalPos); });
            return;
        }
        if (isLoggedOut()) {
            Form3& menu = form3();
            showPopup(menu.YODK(), globalPos, [&menu, globalPos] { menu.popup(globalPos); });
        } else {
            showPopup(m_YODK, globalPos, [this, globalPos] { m_YODK->exec(globalPos); });
        }
    }

    m_Gusbit = QString::number(m_unTXT->textCursor().position());
    if (isLoggedOut())
        m_Pss0->setFocus();
}

} // namespace talvenor
