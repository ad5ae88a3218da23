// The small window of the search of every project's note: a text box, a search button and
// the results by project, each with its matching line. Choosing a result asks the host to
// open that project at that line. The window holds plain lines of notes only while it is
// open under a valid login; the host empties it whenever that ends.
#pragma once

#include "store/note_search.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvenor {

class NoteSearchWindow : public QDialog
{
    Q_OBJECT
public:
    // What the window needs from the main window.
    struct Host
    {
        // Whether notes may be searched now (logged in, not protected, not locked for good).
        std::function<bool()> available;
        // Runs the search for needle; only called while available() holds.
        std::function<NoteSearchResult(const QString& needle)> search;
        // Opens the hit's project at the match of needle; false when it could not.
        std::function<bool(const NoteSearchHit& hit, const QString& needle)> open;
    };

    NoteSearchWindow(Host host, QWidget* parent);
    ~NoteSearchWindow() override;

    // Shows the window with the focus in its text box (nothing when unavailable).
    void showForSearch();
    // Runs the search for the text box's text and lists the results; empties the list when
    // the search is unavailable.
    void runSearch();
    // Opens the result at index (in list order across projects); false when there is none
    // or the host could not open it.
    bool chooseHit(int index);
    // Wipes the results and the text box and hides the window.
    void clearAndHide();

    int hitCount() const { return int(m_result.hits.size()); }
    const NoteSearchResult& result() const { return m_result; }
    QString statusText() const;
    QTreeWidget* resultList() const { return m_list; }

protected:
    // However the window goes (closed, Esc, hidden by the host), the lines found go too.
    void hideEvent(QHideEvent* event) override;

private:
    void wipeList();
    void chooseItem(QTreeWidgetItem* item);

    Host m_host;
    QLineEdit* m_text = nullptr;
    QPushButton* m_search = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    NoteSearchResult m_result;
};

} // namespace talvenor
