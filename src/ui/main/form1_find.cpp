// Finding text in the notes without ever writing plain text: the find bar for the note in
// the editor (Ctrl+F, F3, Shift+F3) and the search of every project's note (Ctrl+Shift+F),
// which opens each note in memory only, and both closed the moment the notes are.
#include "ui/main/form1.h"

#include "ui/main/find_bar.h"
#include "ui/main/form1_internal.h"
#include "ui/main/note_search_window.h"

#include <QComboBox>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

namespace talvenor {

void Form1::buildFinders()
{
    m_findBar = new FindBar(m_unTXT, this);

    NoteSearchWindow::Host host;
    host.available = [this] { return maySearchNotes(); };
    host.search = [this](const QString& needle) { return searchNotes(needle); };
    host.open = [this](const NoteSearchHit& hit, const QString& needle) {
        return openSearchHit(hit, needle);
    };
    m_searchWindow = new NoteSearchWindow(std::move(host), this);

    // Shortcuts of the window: the editor's own keys are not among them.
    auto shortcut = [this](QKeySequence keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { openFindBar(); });
    shortcut(QKeySequence(Qt::Key_F3), [this] { findNextInNote(); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findPreviousInNote(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { openNoteSearch(); });
}

bool Form1::mayFindInNote() const
{
    return isLoginValid() && !isLockedForGood();
}

bool Form1::maySearchNotes() const
{
    return mayStoreNote();
}

void Form1::openFindBar()
{
    if (!mayFindInNote())
        return;
    m_findBar->open();
}

void Form1::findNextInNote()
{
    if (!mayFindInNote())
        return;
    if (m_findBar->text().isEmpty())
        m_findBar->open();
    else
        m_findBar->findNext();
}

void Form1::findPreviousInNote()
{
    if (!mayFindInNote())
        return;
    if (m_findBar->text().isEmpty())
        m_findBar->open();
    else
        m_findBar->findPrevious();
}

void Form1::openNoteSearch()
{
    if (!maySearchNotes()) {
        m_searchWindow->clearAndHide();
        return;
    }
    m_searchWindow->showForSearch();
}

NoteSearchResult Form1::searchNotes(const QString& needle)
{
    if (!maySearchNotes())
        return {};
    // The current project as the editor holds it: its row may be older.
    const std::optional<EditorNote> editorNote = EditorNote{m_CoboTXT, m_unTXT->toPlainText()};
    // A read-only connection of its own, so the search never waits on the window's.
    Connection own;
    if (const DbResult opened = own.open(m_services.files.dataFile(), noteSearchOpenOptions());
        !opened) {
        NoteSearchResult failed;
        failed.status = opened;
        return failed;
    }
    return searchAllNotes(own, m_codec.txtPassword, needle, editorNote);
}

bool Form1::openSearchHit(const NoteSearchHit& hit, const QString& needle)
{
    if (!maySearchNotes())
        return false;
    const int index = m_Combo1->findText(hit.project, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    // The ordinary switch: the note left is saved first, and a failed save keeps it.
    if (!selectProject(index) || m_CoboTXT != hit.project || !mayFindInNote())
        return false;

    const TextFinder finder(needle);
    QTextDocument* document = m_unTXT->document();
    qsizetype at = -1;
    const QTextBlock block = document->findBlockByNumber(hit.line);
    if (block.isValid()) {
        const QString line = block.text();
        // The line as searched, or, should the note have changed since, its first match.
        at = finder.indexIn(line, hit.column) == hit.column ? hit.column : finder.indexIn(line);
        if (at >= 0)
            at += block.position();
    }
    if (at < 0)
        at = finder.indexIn(m_unTXT->toPlainText());
    if (at < 0)
        return true; // the project is open; its note no longer holds the text
    QTextCursor c(document);
    c.setPosition(int(at));
    c.setPosition(int(at + needle.size()), QTextCursor::KeepAnchor);
    m_unTXT->setTextCursor(c);
    m_unTXT->ensureCursorVisible();
    m_findBar->setText(needle);
    activateWindow();
    m_unTXT->setFocus();
    return true;
}

void Form1::closeFinders()
{
    if (m_findBar)
        m_findBar->dismiss();
    if (m_searchWindow)
        m_searchWindow->clearAndHide();
}

} // namespace talvenor
