// The find bar of the note editor: a text box, previous and next, the match count and a
// close button, shown along the editor's bottom edge. It searches the editor's text only,
// case-insensitively, and never stores anything.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace talvenor {

class FindBar : public QWidget
{
    Q_OBJECT
public:
    // A bar for editor, placed over the editor's bottom edge (the editor's text area gives
    // it room) and following the editor as it moves and resizes. parent is the editor's
    // window; the bar starts hidden.
    FindBar(QPlainTextEdit* editor, QWidget* parent);
    ~FindBar() override;

    // Shows the bar with the focus in its text box, all of it selected; a selection in the
    // editor that lies on one line becomes the text searched for.
    void open();
    // Puts text into the bar and shows it without taking the focus (after a search of
    // every note has selected a match, F3 goes on from there).
    void setText(const QString& text);
    // Hides the bar, empties it and gives the focus back to the editor.
    void close();
    // Hides and empties the bar without touching the focus (the note has gone away).
    void dismiss();

    // Selects the next (previous) match after (before) the editor's selection, wrapping
    // around the end; false when the text does not occur.
    bool findNext();
    bool findPrevious();

    // Matches of the current text in the editor, and the 1-based number of the selected
    // one (0 when the selection is no match).
    int matchCount() const { return m_count; }
    int currentMatch() const { return m_current; }
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void setEditorRoom(int bottom);
    // Recounts the matches and shows "n/m" or the absence of any.
    void recount();
    bool find(bool backward);

    QPlainTextEdit* m_editor;
    QLabel* m_caption = nullptr;
    QLineEdit* m_text = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_countLabel = nullptr;
    QPushButton* m_close = nullptr;
    int m_count = 0;
    int m_current = 0;
};

} // namespace talvenor
