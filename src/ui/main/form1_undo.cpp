// The editor's undo history as the window uses it: ReadP records, undoes and redoes states
// of the note, and the undo and redo buttons (Command2, Command3) put them into the editor.
// The history itself is UndoHistory (undo_history.cpp).
#include "ui/main/form1.h"

#include <QPlainTextEdit>

namespace talvenor {

std::optional<QString> Form1::ReadP(UndoStep lnA, const QString& Text)
{
    QString text;
    switch (lnA) {
    case UndoStep::Record:
        // A state taken from the history is not recorded again while it is shown.
        if (m_UndoBusy)
            return QString();
        return QString::number(m_undo.record(Text));
    case UndoStep::Undo:
    case UndoStep::Redo:
        m_UndoBusy = true;
        if (!(lnA == UndoStep::Redo ? m_undo.redo(text) : m_undo.undo(text)))
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

void Form1::Command2_Click()
{
    // A logged-out window, or one whose password was changed, never shows note text again.
    if (!allows(SessionAction::OpenNotes))
        return;
    if (const auto text = ReadP(UndoStep::Undo))
        setEditorText(*text);
    bool ok = false;
    const qlonglong pos = m_Gusbit.toLongLong(&ok);
    if (ok && pos >= 0 && pos < m_unTXT->document()->characterCount())
        setCaret(pos);
}

void Form1::Command3_Click()
{
    if (!allows(SessionAction::OpenNotes))
        return;
    if (const auto text = ReadP(UndoStep::Redo))
        setEditorText(*text);
    bool ok = false;
    const qlonglong pos = m_Gusbit.toLongLong(&ok);
    if (ok && pos >= 0 && pos < m_unTXT->document()->characterCount())
        setCaret(pos);
}

void Form1::startFreshUndoHistory()
{
    m_undo.clear();
    m_UndoBusy = false;
}

void Form1::forgetOpenNote()
{
    startFreshUndoHistory();
    m_codec.PS_mima.clear();
}

} // namespace talvenor
