// The window of the search of every note: runs the host's search, lists the lines found by
// project, and hands a chosen line back to the host to open.
#include "ui/main/note_search_window.h"

#include "store/db_result.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace talvenor {

// Enter in the text box and the search button both run runSearch. Activating a result item goes to
// chooseItem, which opens the hit stored in that item.
NoteSearchWindow::NoteSearchWindow(Host host, QWidget* parent)
    : QDialog(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("NoteSearchWindow"));
    setWindowTitle(QStringLiteral("搜索全部记录"));
    setModal(false);

    auto* caption = new QLabel(QStringLiteral("查找内容："), this);
    caption->setObjectName(QStringLiteral("searchCaption"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("searchText"));
    m_text->setPlaceholderText(QStringLiteral("在所有项目的记录中查找（不区分大小写）"));
    m_search = new QPushButton(QStringLiteral("搜索"), this);
    m_search->setObjectName(QStringLiteral("searchButton"));
    m_search->setDefault(true);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("searchResults"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("项目 / 行"), QStringLiteral("内容")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->setUniformRowHeights(true);
    m_list->setRootIsDecorated(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("searchStatus"));

    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(m_text, 1);
    row->addWidget(m_search);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(m_list, 1);
    column->addWidget(m_status);
    resize(640, 420);

    connect(m_search, &QPushButton::clicked, this, [this] { runSearch(); });
    connect(m_text, &QLineEdit::returnPressed, this, [this] { runSearch(); });
    connect(m_list, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { chooseItem(item); });
}

NoteSearchWindow::~NoteSearchWindow()
{
    wipeList();
}

void NoteSearchWindow::showForSearch()
{
    if (!m_host.available || !m_host.available()) {
        clearAndHide();
        return;
    }
    show();
    raise();
    activateWindow();
    m_text->setFocus();
    m_text->selectAll();
}

// Both the tree items and m_result hold note lines. This clears both, handing the result to
// clearNoteSearchResult.
void NoteSearchWindow::wipeList()
{
    m_list->clear();
    clearNoteSearchResult(m_result);
}

// Wipes first, so an unavailable search or an empty box never leaves earlier hits on screen. An
// empty needle clears the status line without calling the host.
void NoteSearchWindow::runSearch()
{
    wipeList();
    if (!m_host.available || !m_host.available() || !m_host.search) {
        clearAndHide();
        return;
    }
    const QString needle = m_text->text();
    if (needle.isEmpty()) {
        m_status->clear();
        return;
    }
    m_result = m_host.search(needle);

    // Groups hits that sit next to each other: a new project item starts whenever a hit's project
    // differs from the previous one. Hits for A, A, B give A with two lines and B with one. If A
    // appears again later, it gets a second item. UserRole holds a hit index, and UserRole+1 holds
    // the project name on group items only.
    QTreeWidgetItem* project = nullptr;
    for (int i = 0; i < int(m_result.hits.size()); ++i) {
        const NoteSearchHit& hit = m_result.hits[size_t(i)];
        if (!project || project->data(0, Qt::UserRole + 1).toString() != hit.project) {
            project = new QTreeWidgetItem(m_list);
            project->setText(0, hit.project);
            project->setData(0, Qt::UserRole + 1, hit.project);
            project->setData(0, Qt::UserRole, i); // its first line
            project->setExpanded(true);
        }
        auto* line = new QTreeWidgetItem(project);
        line->setText(0, QStringLiteral("第%1行").arg(hit.line + 1));
        line->setText(1, hit.lineText.simplified());
        line->setData(0, Qt::UserRole, i);
    }
    // This runs as a second pass because a group's line count is known only after all of its
    // children exist.
    for (int p = 0; p < m_list->topLevelItemCount(); ++p) {
        QTreeWidgetItem* item = m_list->topLevelItem(p);
        item->setText(1, QStringLiteral("%1 行").arg(item->childCount()));
    }
    m_status->setText(statusText());
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0)->child(0));
}

// After a failure, only the failure is reported. Otherwise the project count comes from the group
// items, so a project split into two groups counts twice. The count of unopened notes is added
// whether or not anything was found.
QString NoteSearchWindow::statusText() const
{
    if (!m_result.status) {
        // What failed in plain words; the engine's own text follows as the detail.
        QString text =
            QStringLiteral("无法读取数据文件：%1。").arg(dbFailureInWords(m_result.status.kind));
        if (!m_result.status.error.isEmpty())
            text += QStringLiteral("（详细信息：%1）").arg(m_result.status.error);
        return text;
    }
    QString text;
    if (m_result.hits.empty()) {
        text = QStringLiteral("在 %1 个项目中未找到“%2”。")
                   .arg(m_result.notesSearched)
                   .arg(m_text->text());
    } else {
        int projects = m_list->topLevelItemCount();
        text = QStringLiteral("在 %1 个项目中找到 %2 行。").arg(projects).arg(m_result.hits.size());
        if (m_result.truncated)
            text += QStringLiteral("结果过多，只列出前 %1 行。").arg(m_result.hits.size());
    }
    if (m_result.notesUnopened > 0)
        text += QStringLiteral("有 %1 条记录无法打开，未搜索。").arg(m_result.notesUnopened);
    return text;
}

// Works on a copy of the hit with its line text removed, and reads the needle before calling the
// host, so nothing here points into m_result after open runs. Returns false when there is no open
// callback.
bool NoteSearchWindow::chooseHit(int index)
{
    if (index < 0 || index >= int(m_result.hits.size()))
        return false;
    if (!m_host.available || !m_host.available()) {
        clearAndHide();
        return false;
    }
    // A copy without the line: opening the project may end the login and wipe the results.
    NoteSearchHit hit = m_result.hits[size_t(index)];
    hit.lineText.clear();
    const QString needle = m_text->text();
    return m_host.open && m_host.open(hit, needle);
}

// Items whose UserRole does not read as an integer are ignored. A group item carries the index of
// its first line.
void NoteSearchWindow::chooseItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    bool ok = false;
    const int index = item->data(0, Qt::UserRole).toInt(&ok);
    if (ok)
        chooseHit(index);
}

// Unlike hideEvent, this also empties the text box.
void NoteSearchWindow::clearAndHide()
{
    wipeList();
    m_text->clear();
    m_status->clear();
    hide();
}

void NoteSearchWindow::hideEvent(QHideEvent* event)
{
    // The lines found are note text: they go when the window goes.
    wipeList();
    // The search text stays, so showForSearch shows it again, fully selected.
    m_status->clear();
    QDialog::hideEvent(event);
}

} // namespace talvenor
