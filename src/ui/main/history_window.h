// The window of the way back: the days whose copy of the data file is kept, and the chosen
// day's projects and notes, shown read-only and opened with the password in force that day.
// One project's note can be brought back into the current file through the host. The window
// holds a note's plain text and that day's key only while it is open; the host empties it
// whenever the login ends.
#pragma once

#include "store/file_ops.h"
#include "store/history_copy.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace talvenor {

class HistoryWindow : public QDialog
{
    Q_OBJECT
public:
    // What the window needs from the main window.
    struct Host
    {
        // Whether the history may be looked at now (a valid login).
        std::function<bool()> available;
        // The dated copies, newest first.
        std::function<std::vector<DatedCopy>()> copies;
        // This computer's machine code: a copy bound to another computer is not opened.
        std::function<QString()> machineCode;
        // The current login's password check and record passphrase: a copy whose stored
        // check is the login's opens with that passphrase without asking.
        std::function<QString()> loginPasswordCheck;
        std::function<QString()> loginPassphrase;
        // Brings plainText back as a new project of the current file, named after
        // projectName; returns the text that tells the user what happened.
        std::function<QString(const QString& projectName, const QString& plainText)> restore;
    };

    HistoryWindow(Host host, QWidget* parent);
    ~HistoryWindow() override;

    // Lists the days and shows the window (nothing when unavailable). No day is opened yet.
    void showDays();
    // Opens the day at index (list order, newest first): its projects and the first note
    // when the current password opens it, the password box when it was another one. False
    // when there is no such day or the copy cannot be read (the status line says why).
    bool openDay(int index);
    // Takes password as that day's: true when it is the copy's (its projects are listed and
    // the first note shown); false, with the status line saying so, when it is not.
    bool givePassword(const QString& password);
    // Shows the note of the project at index of the open copy; false when it cannot.
    bool showProject(int index);
    // Brings the shown note back through the host as a new project; false when no note is
    // shown. The host's answer goes to the status line.
    bool restoreShown();
    // Wipes the note, the key and the password box, closes the copy and hides the window.
    void clearAndHide();

    int dayCount() const;
    int projectCount() const;
    // The shown note (empty when none), the project it belongs to, and the status line.
    QString noteText() const;
    QString shownProject() const { return m_shownProject; }
    QString statusText() const;
    bool asksForPassword() const;

    // The day's entry as listed: "2026-12-12（星期六）".
    static QString dayCaption(const QDate& day);

protected:
    // However the window goes (closed, Esc, hidden by the host), what it opened goes too.
    void hideEvent(QHideEvent* event) override;

private:
    void forgetDay();
    void forgetNote();
    void listProjects();
    void setStatus(const QString& text);

    Host m_host;
    std::vector<DatedCopy> m_copies;
    HistoryCopy m_copy;
    QString m_passphrase; // the open day's key; wiped with the day
    QString m_shownProject;
    QListWidget* m_days = nullptr;
    QWidget* m_passwordRow = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_passwordOk = nullptr;
    QListWidget* m_projects = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_restore = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace talvenor
