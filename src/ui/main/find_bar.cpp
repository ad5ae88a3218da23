// The editor's find bar: searches the text the editor shows with the same case-insensitive
// rule as the search of every note, selects the match and counts them.
#include "ui/main/find_bar.h"

#include "store/note_search.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace talvenor {

namespace {

// The editor's text area is narrowed through the scroll area's viewport margins, which only
// a subclass may set; a pointer to that member reaches them on any scroll area.
struct ViewportMarginsAccess : QAbstractScrollArea
{
    using QAbstractScrollArea::setViewportMargins;
};

} // namespace

// The editor is only pointed to, not owned. The text box is filtered for Esc and Shift+Return, and
// the editor for moves and resizes.
FindBar::FindBar(QPlainTextEdit* editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);

    m_caption = new QLabel(QStringLiteral("查找："), this);
    m_caption->setObjectName(QStringLiteral("findCaption"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setPlaceholderText(QStringLiteral("在当前记录中查找"));
    m_text->installEventFilter(this);
    m_previous = new QPushButton(QStringLiteral("上一个"), this);
    m_previous->setObjectName(QStringLiteral("findPrevious"));
    m_previous->setToolTip(QStringLiteral("查找上一个 (Shift+F3)"));
    m_next = new QPushButton(QStringLiteral("下一个"), this);
    m_next->setObjectName(QStringLiteral("findNext"));
    m_next->setToolTip(QStringLiteral("查找下一个 (F3)"));
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("findCount"));
    // The minimum width fits counts of up to four digits on each side, so the label does not
    // change the row's layout as the count changes.
    m_countLabel->setMinimumWidth(
        m_countLabel->fontMetrics().horizontalAdvance(QStringLiteral("9999/9999")));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("findClose"));
    m_close->setToolTip(QStringLiteral("关闭查找 (Esc)"));
    // These buttons never take the focus, so after a click the keys, Return included, still go to
    // the text box.
    for (QPushButton* b : {m_previous, m_next, m_close}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus); // the focus stays in the text box
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    row->addWidget(m_caption);
    row->addWidget(m_text, 1);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_countLabel);
    row->addWidget(m_close);

    // While hidden or empty, the label is only recounted. Otherwise the caret collapses to the
    // selection start, so lower_bound in find can pick a match beginning there. For example, with
    // "ab" selected at 10, typing "abc" keeps position 10 if "abc" also starts there.
    connect(m_text, &QLineEdit::textChanged, this, [this] {
        if (!isVisible() || m_text->text().isEmpty()) {
            recount();
            return;
        }
        // Typing refines the match under the caret rather than jumping past it.
        QTextCursor c = m_editor->textCursor();
        c.setPosition(c.selectionStart());
        m_editor->setTextCursor(c);
        find(false);
    });
    connect(m_text, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { findPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (isVisible())
            recount();
    });
    // A caret move can change which match is selected, so the "n/m" number is recounted as well.
    connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (isVisible())
            recount();
    });
    // The editor's Move and Resize events make the bar follow it.
    m_editor->installEventFilter(this);
    hide();
}

FindBar::~FindBar() = default;

QString FindBar::text() const
{
    return m_text->text();
}

void FindBar::open()
{
    const QTextCursor c = m_editor->textCursor();
    if (c.hasSelection()) {
        const QString selected = c.selectedText();
        // A selection across lines holds a paragraph separator: not a text to search for.
        if (!selected.contains(QChar::ParagraphSeparator) &&
            !selected.contains(QChar::LineSeparator))
            m_text->setText(selected);
    }
    // Showing, raising and placing happen only on the first open. Later calls just prefill,
    // recount and select the text box.
    if (!isVisible()) {
        show();
        // The bar is a sibling laid over the editor, so it is raised to stay on top of it.
        raise();
        follow();
    }
    recount();
    m_text->setFocus();
    m_text->selectAll();
}

void FindBar::setText(const QString& text)
{
    if (!isVisible()) {
        show();
        raise();
        follow();
    }
    m_text->setText(text);
    recount();
}

void FindBar::dismiss()
{
    // Read before hide; the parent takes the focus only when the bar's text box had it.
    const bool hadFocus = m_text->hasFocus();
    m_text->clear();
    m_count = 0;
    m_current = 0;
    m_countLabel->clear();
    hide();
    // The text area gets back the bottom margin that follow took for the bar.
    setEditorRoom(0);
    if (hadFocus)
        parentWidget()->setFocus();
}

void FindBar::close()
{
    dismiss();
    m_editor->setFocus();
}

bool FindBar::findNext()
{
    return find(false);
}

bool FindBar::findPrevious()
{
    return find(true);
}

// matches must be in ascending order for the binary search and the bounds. Take matches {3, 10,
// 20} with a needle of length 2. With the selection at [10, 12), onMatch holds, so forward gives
// 20 and backward gives 3. With the caret at 25, forward wraps to 3. With the caret at 2, backward
// wraps to 20.
bool FindBar::find(bool backward)
{
    const TextFinder finder(m_text->text());
    if (finder.isEmpty()) {
        recount();
        return false;
    }
    const QString text = m_editor->toPlainText();
    const std::vector<qsizetype> matches = finder.allIn(text);
    if (matches.empty()) {
        recount();
        return false;
    }
    const QTextCursor current = m_editor->textCursor();
    // This is the start of the selection, or the caret when nothing is selected.
    const qsizetype start = current.selectionStart();
    // The selection is a match when it covers exactly one: the next one lies beyond it.
    const bool onMatch = current.hasSelection() &&
                         current.selectionEnd() - start == finder.needle().size() &&
                         std::binary_search(matches.begin(), matches.end(), start);
    qsizetype pick = -1;
    if (backward) {
        auto it = std::lower_bound(matches.begin(), matches.end(), start);
        pick = it == matches.begin() ? matches.back() : *(it - 1);
    } else {
        auto it = onMatch ? std::upper_bound(matches.begin(), matches.end(), start)
                          : std::lower_bound(matches.begin(), matches.end(), start);
        pick = it == matches.end() ? matches.front() : *it;
    }
    QTextCursor c(m_editor->document());
    c.setPosition(int(pick));
    // The anchor stays at pick while the position moves to its end, selecting a span the length of
    // the needle.
    c.setPosition(int(pick + finder.needle().size()), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(c);
    m_editor->ensureCursorVisible();
    recount();
    return true;
}

// With matches {3, 10, 20} and the selection at [10, 12), lower_bound finds 10 at index 1, and the
// label reads 2/3. A selection of another length leaves the current number at 0.
void FindBar::recount()
{
    const TextFinder finder(m_text->text());
    m_count = 0;
    m_current = 0;
    if (finder.isEmpty()) {
        m_countLabel->clear();
        return;
    }
    const std::vector<qsizetype> matches = finder.allIn(m_editor->toPlainText());
    m_count = int(matches.size());
    const QTextCursor c = m_editor->textCursor();
    if (c.hasSelection() && c.selectionEnd() - c.selectionStart() == finder.needle().size()) {
        const auto it =
            std::lower_bound(matches.begin(), matches.end(), qsizetype(c.selectionStart()));
        if (it != matches.end() && *it == c.selectionStart())
            m_current = int(it - matches.begin()) + 1;
    }
    m_countLabel->setText(m_count == 0 ? QStringLiteral("无匹配")
                                       : QStringLiteral("%1/%2").arg(m_current).arg(m_count));
}

void FindBar::setEditorRoom(int bottom)
{
    // The pointer names the protected member through the subclass but has the base class's type,
    // so it can be called on the editor, which is not a ViewportMarginsAccess. Only the bottom
    // margin is set.
    void (QAbstractScrollArea::*setMargins)(int, int, int, int) =
        &ViewportMarginsAccess::setViewportMargins;
    (static_cast<QAbstractScrollArea*>(m_editor)->*setMargins)(0, 0, 0, bottom);
}

void FindBar::follow()
{
    if (!isVisible())
        return;
    // The room is made before the viewport's geometry is read, so the bar lands in the strip below
    // the narrowed text area.
    const int height = sizeHint().height();
    setEditorRoom(height);
    // Under the text area, beside the scroll bar, inside the editor's frame.
    const QRect area = m_editor->viewport()->geometry();
    const QPoint topLeft = m_editor->mapTo(parentWidget(), QPoint(area.left(), area.bottom() + 1));
    setGeometry(QRect(topLeft, QSize(area.width(), height)));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            follow();
        // The editor's events are never consumed; the editor still handles its own moves and
        // resizes.
        return false;
    }
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // A plain Return is not caught here, so it reaches returnPressed and searches forward;
        // Shift with Return or Enter searches backward.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            findPrevious();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvenor
