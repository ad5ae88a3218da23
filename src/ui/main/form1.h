// Form1, the program's working window: the note editor with its project list, password box
// and login button, and the state every main-window behaviour shares. Each behaviour lives
// in its own file (load, login, switching and saving, editor and menu, close).
#pragma once

#include "crypto/record_codec.h"
#include "store/file_ops.h"
#include "store/note_file.h"
#include "store/note_search.h"
#include "ui/main/form1_services.h"
#include "ui/main/idle_lock.h"
#include "ui/main/session_state.h"
#include "ui/main/undo_history.h"
#include "ui/password/form2.h"
#include "ui/sysmenu/form3.h"

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace talvenor {

class ExportDialog;
class FindBar;
class HistoryWindow;
class NoteSearchWindow;
class ProjectListModel;

// ---- The window's legacy names ---------------------------------------------------------
// The windows keep the names the note book's documents give their controls, fields and
// handlers (which came from the program it replaced), so a reader can go from a paragraph
// about `JHrwP1` or `Pss`(3) to the code and back. Names that say what they hold
// (settlePendingEdit, m_sealedEdit, closeLogin) are this code's own. An index in a legacy
// name is a control array: Pss(0) is m_Pss0, its object name "Pss_0". Each name once:
//
// Windows
//   Form1            this class (QWidget): the main window, its controls and shared state.
//   Form2            the password dialog, src/ui/password/form2.h (its own glossary there).
//   Form3            holder of the system menu shown while nobody is logged in,
//                    src/ui/sysmenu/form3.h; never shown itself (m_form3, systemMenu()).
// Controls
//   Label1_0, Label1_1  QLabel: the captions "选择项目：" and "解锁密码：".
//   Combo1           QComboBox: the project list, one entry per project row.
//   Pss(0), m_Pss0   QLineEdit: the password box ('*' echo, red); shows 24 asterisks while
//                    logged in.
//   Command1         QPushButton: the login button, "登 陆" / "已认证" / "已锁定".
//   Command2, Command3  QPushButton: undo "<<撤销" and redo "返回>>".
//   unTXT            QPlainTextEdit: the note editor; before login it shows the notices.
//   Label2           QLabel: the clock line under the editor.
//   YODK             QMenu: the editor's right-click menu "右键窗口菜单"; its items are the
//                    actions YODKp_0 to YODKp_6 (2 and 4 are separators). Form3 has its own
//                    YODK with YODKp_0 to YODKp_3.
//   Timer2           QTimer, 1000 ms, owned by IdleLock (idle_lock.h, object name
//                    "Timer2"): each tick places the buttons and the clock
//                    (placeButtonsAndClock) and counts the idle minute.
// Hidden fields: text boxes that were never shown, kept as QString with their first texts
// (a counter starts as a word, which reads as the number 0: see leadingNumber).
//   Pss(1), m_Pss1   the record passphrase's copy (32 hex digits): refills txtPassword after
//                    the restore's reload; wiped by forgetSecrets.
//   Pss(3), m_Pss3   the stored password check of the configuration row; a typed password
//                    logs in when its check equals this.
//   CoboTXT          the name of the project whose note is in the editor ("预选参数" before
//                    any); every save writes that project's row.
//   JsQ(0), JsQ(1)   the note's length as loaded ("定位器") and as the change handler last
//                    saw it ("计数器"), as decimal text: undo is offered while they differ.
//   Gusbit           the caret position as decimal text ("光标位置"); undo and redo put the
//                    caret there.
//   Text2            scratch ("OK"): the delete command keeps the list position in it.
//   PS_mima, txtPassword  m_codec (RecordCodecState, crypto/record_codec.h): the codec's
//                    exchange buffer (text in, sealed or opened text out) and its
//                    passphrase (the computer name until a login puts the record passphrase
//                    there).
// Window-level fields
//   DbConnection     Connection, m_db: the window's connection to the data file, made by
//                    every load and JHrwP1, closed by F1/F2, the restore and the close.
//   LoginPasswordCheck  the check of the last successful login; the login is valid while it
//                    equals Pss(3).
//   EditorWidthRatio, EditorHeightRatio  double: the editor's share of the window, taken at
//                    the load, used by the resize.
//   UndoBusy         bool: the editor shows a state taken from the undo history (nothing is
//                    recorded then); a click into the editor ends it.
//   TextDirty        bool: the editor holds an edit not yet stored.
//   FailedLogins     int16_t: wrong passwords in this run; the third ends the program.
// Handlers and routines (a handler is named Control_Event)
//   Form_Load        the load (form1_load.cpp); Form_Resize the resize (form1_layout.cpp);
//                    Form_QueryUnload the close (form1_close.cpp); Form_KeyDown F1 and F2
//                    with the key codes kKeyF1/kKeyF2 (form1_password_dialog.cpp).
//   Command1_Click   the login; Command2_Click, Command3_Click undo and redo.
//   JHrwP1           loads the selected project's note: re-reads the configuration row,
//                    checks the machine binding and opens the note into the editor.
//   Combo1_Click     the project switch: saves the note left, then JHrwP1.
//   SaveCurrentRecord  seals the editor text and writes it into CoboTXT's row (the
//                    statement the store calls E2: an update, never an insert).
//   ReadP(lnA, Text) the undo history: lnA is an UndoStep (Record 0, Undo 1, Redo 2).
//   unTXT_Change, unTXT_Click, unTXT_MouseDown  the editor's handlers; YODKp_Click(Index)
//                    the menu's; Pss_MouseDown the password box's.
// Gone: Pss(2) held the new passphrase while a password change re-keys the notes; the
// dialog keeps it itself and the window never read it, so the window holds one key copy
// fewer. Description took ReadP's count of undo states and DataFolder the backup folder
// (the FileSet holds it); neither was ever read. Form1's Timer1 was never started and has
// no counterpart.
class Form1 : public QWidget, public SystemMenuHost, public PasswordDialogHost
{
    Q_OBJECT
public:
    // Builds the controls and runs the load before the window is first shown. The services'
    // pointers must outlive the window.
    explicit Form1(const Form1Services& services, QWidget* parent = nullptr);
    ~Form1() override;

    // ---- Load (form1_load.cpp) -------------------------------------------------------------
    // The load sequence: backup, settings value, database, configuration row, machine
    // binding, project list, login notice. Runs from the constructor and again after the
    // restore command has emptied the list. Failing steps are skipped.
    void Form_Load();

    // ---- Start-time work (form1_start.cpp) ------------------------------------------------
    // The full check and the backup of the data file as it is at this start, and the
    // settings value, are taken right after the window's first paint, off the
    // user-interface thread. Reading does not wait for them: the login opens a note at
    // once. Every write waits for them (awaitWritable on this thread; the writes' threads
    // wait for the same job), so nothing is written before the backup is taken, and
    // nothing ever to a file the check found damaged. Waits for the work (or does it here
    // when it has not begun, as for a window never painted) and applies its outcome. A
    // no-op once done.
    void awaitStartBackup();
    // Whether the backup of this start (or of the restored file) was taken; only then does
    // the restore command have a state of this run to go back to.
    bool startBackupTaken() const { return m_startBackupTaken; }
    bool startWorkDone() const { return m_startBackupState == StartBackupState::Done; }
    // What the last look at the data file found; anything but sound keeps the window
    // locked with the notice that names the file and what is wrong with it.
    const DataFileCheck& dataFileCheck() const { return m_dataFileCheck; }

    // ---- Undo history (form1_undo.cpp) ----------------------------------------------------
    // What ReadP is asked to do; the values are the old program's numbers for lnA.
    enum class UndoStep : int16_t { Record = 0, Undo = 1, Redo = 2 };
    // Record takes Text into the history (returns the newest state's number as text, or the
    // empty text when nothing was recorded because the editor shows a state taken from the
    // history); Undo and Redo return the state's text (nullopt when the history is empty).
    std::optional<QString> ReadP(UndoStep lnA, const QString& Text = QString());
    // The undo and redo buttons; they do nothing while the login is not valid.
    void Command2_Click();
    void Command3_Click();

    // ---- Login (form1_login.cpp) ----------------------------------------------------------
    // The login with the text of Pss(0); also Enter in the password box.
    void Command1_Click();
    // Loads the selected project's note (re-reading the configuration row and checking the
    // machine binding first); every failing step is skipped.
    void JHrwP1();
    // The same for a caller that puts the caret at the end of the note right afterwards:
    // the caret goes there at once, not first to its remembered place (which would lay out
    // and scroll to a part of a long note nobody sees).
    void JHrwP1ThenCaretToEnd();

    // ---- Saving and switching (form1_switch.cpp) -------------------------------------------
    // Seals the editor text and writes it into the current project's row (CoboTXT). Returns
    // true when the edit is settled: written, or dropped because the project has no row
    // (a deleted project stays deleted); TextDirty is then clear. Returns false when the
    // note could not be stored (engine error, closed connection, full disk, or a note too
    // long to seal): TextDirty stays set, the editor keeps its text and the user is told
    // which project could not be saved. Callers test their guards first.
    bool SaveCurrentRecord();
    // The project switch: saves the project left when needed, then loads the selected one.
    // Returns false when the save failed; the list then shows the project left again and
    // nothing was loaded.
    bool Combo1_Click();
    // Selects the list entry at index and runs the switch, even when the index does not
    // change. Returns false when there is no such entry (nothing runs) or the switch failed.
    bool selectProject(int index);

    // ---- Editor (form1_editor.cpp) and its menu (form1_editor_menu.cpp) -------------------
    // The editor's change handler: caret keeping, undo state, unsaved-changes flag.
    void unTXT_Change();
    // A click into the editor ends the browsing of the undo history.
    void unTXT_Click();
    // Mouse down in the editor; button is Qt::LeftButton, Qt::RightButton or MiddleButton.
    void unTXT_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    // The editor menu's commands, by item index (0 add, 1 delete, 3 title, 5 restore, 6 exit).
    void YODKp_Click(int Index);
    // Mouse down on the password box.
    void Pss_MouseDown();

    // ---- Keyboard commands (form1_password_dialog.cpp) -------------------------------------
    // The key codes Form_KeyDown acts on: the window system's numbers for F1 and F2, kept as
    // numbers because they are key codes, not values of ours.
    static constexpr int kKeyF1 = 112;
    static constexpr int kKeyF2 = 113;
    // A key pressed anywhere in the window, seen before the control with the focus, which
    // still gets it. F1 (kKeyF1) opens the password change, F2 (kKeyF2) the data migration, with
    // any modifier, while somebody is logged in: a pending edit is stored first, the window
    // gives its connection up and goes to the bottom, and the dialog shows above it with its
    // first box empty and focused. Other keys do nothing here.
    void Form_KeyDown(int KeyCode);
    // The password dialog while it is open (created by the login on a new data file and by
    // F1 and F2), or null.
    Form2* passwordDialog() const { return m_form2; }

    // ---- Close (form1_close.cpp) ----------------------------------------------------------
    // The close by the user (userClose) saves the current note when the login is valid,
    // compacts the data file and ends the program; protected, locked for good or logged out
    // it ends at once without saving. A close the user did not ask for (the desktop session
    // ends) stores the pending edit of a valid login, without compaction, and lets the window
    // close. Returns true when the window is to stay (Cancel).
    bool Form_QueryUnload(bool userClose);
    // The process is asked to stop (on Linux SIGTERM or SIGHUP): stores the pending edit of
    // a valid login, without compaction, and ends the program.
    void endOnStopRequest();

    // ---- Find (form1_find.cpp) -----------------------------------------------------------
    // Whether the editor's note may be searched: logged in, and not locked for good after a
    // password change (the editor then holds a message).
    bool mayFindInNote() const;
    // Whether every note may be searched: the note may be stored (logged in, not protected,
    // not locked for good).
    bool maySearchNotes() const;
    // Ctrl+F: the find bar under the editor; F3 and Shift+F3: the next and previous match.
    void openFindBar();
    void findNextInNote();
    void findPreviousInNote();
    // Ctrl+Shift+F: the window of the search of every note.
    void openNoteSearch();
    // Searches every note in memory (the current project as the editor holds it); empty
    // when notes may not be searched.
    NoteSearchResult searchNotes(const QString& needle);
    // Switches to the hit's project as a choice in the list would (saving the note left)
    // and selects the match of needle. False when notes may not be searched, the project
    // is not in the list, or the switch did not happen.
    bool openSearchHit(const NoteSearchHit& hit, const QString& needle);
    // Closes the find bar and wipes the search window: the notes are no longer open.
    void closeFinders();
    // (form1_history.cpp) Wipes and hides the history window: the day's notes and key go.
    void closeHistoryWindow();
    FindBar* findBar() const { return m_findBar; }
    NoteSearchWindow* noteSearchWindow() const { return m_searchWindow; }
    // The export's dialog while it is open (form1_exchange.cpp), or null.
    ExportDialog* exportDialog() const;
    // The history window while it has been opened once, or null (form1_history.cpp).
    HistoryWindow* historyWindow() const;

    // ---- Idle lock and clock (form1_idle.cpp, form1_lock.cpp) -----------------------------
    // Timer2's tick for the window: keeps the undo and redo buttons and the clock line at
    // their distances from the window's edges and shows the time in the clock line.
    void placeButtonsAndClock();
    // A minute without input, the desktop's lock or the computer's sleep
    // (Form1Services::lockWatcher). Locks first and stores afterwards, so the lock holds
    // whatever the disk does: every prompt, menu, finder and the password dialog the window
    // opened is closed as if cancelled; a pending edit of a login that may store is sealed
    // in memory under the note key; the login closes behind the lock notice and its keys
    // are forgotten; only then is the sealed edit stored, on a thread of its own. When that
    // store fails the sealed edit is kept, and the next login with the same password puts
    // it back into the editor as an unsaved edit and says so. A window locked for good
    // keeps its state (it stores nothing and may only be ended), its prompts still close.
    void lockAfterIdle();
    IdleLock* idleLock() const { return m_idleLock; }
    // Waits for the store of an edit sealed at the lock and takes its outcome (the sealed
    // edit is dropped once it is in the data file). A no-op when none is running. The login
    // and the close call it; tests call it to see the outcome at once.
    void settleLockStore();
    // Whether an edit sealed at the lock is still waiting to be stored.
    bool hasSealedEdit() const { return m_sealedEdit.has_value(); }

    // ---- Autosave (form1_autosave.cpp) ----------------------------------------------------
    // An edit is stored by itself 2 s after typing pauses, and at least every 30 s while it
    // goes on, so a crash or a power cut loses at most that: sealed on this thread, written
    // on a thread of its own in its own transaction (typing never waits for the disk).
    static constexpr int kAutosavePauseMs = 2000;
    static constexpr int kAutosaveLongestMs = 30000;
    // Stores the pending edit now as the timers would (when the session may store notes).
    void autosaveNow();
    // Waits for a running autosave and takes its outcome: the edit is no longer pending when
    // what was written is still what the editor holds; a failure is told once (as a
    // switch's is) and the edit stays pending. Every save on this thread calls it first, so
    // writes reach the file in the order they were made.
    void settleAutosave(bool tellFailure = true);

    // ---- Layout (form1_layout.cpp) --------------------------------------------------------
    // The resize: lays out the editor, the clock line and the buttons, moves the focus to
    // the password box, and stores the window's outer size in the configuration row (not
    // for a minimized or tiny window, nor one locked for good or without its connection).
    void Form_Resize();
    // The undo and redo buttons' size and the undo button's left edge, in twips.
    double buttonWidthTwips() const { return m_buttonWidthTwips; }
    double buttonHeightTwips() const { return m_buttonHeightTwips; }
    double command2LeftTwips() const { return m_command2LeftTwips; }

    // ---- Test seams -----------------------------------------------------------------------
    // Replaces showing a pop-up menu (the editor's menu or the system menu): the handler is
    // given the menu and must run a chosen item itself. Without it the menu is executed.
    using PopupHandler = std::function<void(QMenu* menu, const QPoint& globalPos)>;
    void setPopupHandler(PopupHandler handler) { m_popupHandler = std::move(handler); }

    // The editor text as the user's note is stored: line breaks as CR LF.
    QString editorText() const;
    // Replaces the editor text (CR LF or LF line breaks); runs the change handler once.
    void setEditorText(const QString& text);

    // ---- Session --------------------------------------------------------------------------
    // The session and the protected state are the window's own values; every behaviour asks
    // them, never a caption or a colour. setSession is the one place that changes them, and
    // it sets everything that shows them together: the login button's caption and enabled
    // flag, and the editor's colours (dark red while protected). The protected state is
    // entered when the data turns out to be bound to another computer and by the restore
    // command; nothing leaves it while the program runs. The invariants are checked after
    // every change (asserted in debug builds).
    void setSession(SessionState state, bool protectedState);
    // The session as one value, and what it allows. Every command and handler asks this.
    Session session() const;
    bool allows(SessionAction action) const { return session().allows(action); }
    // The window's invariants: the session's own, and what each session shows and holds
    // (the login button; no password dialog and no finder while logged out; no edit sealed
    // at a lock left aside while its own login may store it). Tests assert it.
    bool sessionInvariantsHold() const;
    SessionState sessionState() const { return m_session; }
    bool isLoggedOut() const { return m_session == SessionState::LoggedOut; }
    bool isLockedForGood() const override { return m_session == SessionState::LockedForGood; }
    bool isProtected() const { return m_protected; }

    // The shared state, for tests and the other windows.
    // The login is valid when the check of the last successful login equals the stored one.
    // Before any login both may be empty (a data file without its config row): that is
    // no login, or a logged-out switch would open and store notes under a wrong key.
    bool isLoginValid() const
    {
        return !m_LoginPasswordCheck.isEmpty() && m_Pss3 == m_LoginPasswordCheck;
    }
    // Whether the editor's text may be written into the current project: the login is
    // valid, the window is not protected, and it is not locked for good (after a password
    // change the editor holds a message, not a note).
    bool mayStoreNote() const;
    // The editor's back colour as shown.
    QColor editorBackColor() const;
    bool textDirty() const { return m_TextDirty; }
    bool undoBusy() const { return m_UndoBusy; }
    int failedLogins() const { return m_FailedLogins; }
    const QString& currentProject() const { return m_CoboTXT; } // CoboTXT
    const QString& loginPasswordCheck() const { return m_LoginPasswordCheck; }
    const QString& recordPassphraseCopy() const { return m_Pss1; } // Pss(1)
    const QString& JsQ(int index) const { return index == 0 ? m_JsQ0 : m_JsQ1; }
    const QString& Gusbit() const { return m_Gusbit; }
    RecordCodecState& codec() { return m_codec; }
    Connection* DbConnection() { return m_db.get(); }
    const UndoHistory& undoHistory() const { return m_undo; }
    double editorWidthRatio() const { return m_EditorWidthRatio; }
    double editorHeightRatio() const { return m_EditorHeightRatio; }
    QMenu* YODK() const { return m_YODK; }
    Form3* systemMenu() const { return m_form3.get(); }

    // SystemMenuHost
    QString windowCaption() const override;
    QIcon mainWindowIcon() const override;
    void clearPasswordBox() override;
    QWidget* mainWindow() override { return this; }

    // PasswordDialogHost (form1_password_dialog.cpp)
    QString storedPasswordCheck() const override { return m_Pss3; } // Pss(3)
    QString takeRecordPassphrase() override;
    bool beginPasswordChange(const QString& newPassphrase, const QString& notice) override;
    void showProjectBeingConverted(const QString& projectName) override;
    void finishPasswordChange(const QString& message, const QString& passphraseInUse) override;
    void passwordDialogClosed() override;
    void leaveForInitialExit() override;

    // The protected state's editor colour (the colour value 128) and the normal one.
    static inline const QColor kProtectedColor = QColor(128, 0, 0);
    static inline const QColor kEditorColor = QColor(0, 64, 0);
    static inline const QColor kEditorTextColor = QColor(224, 224, 224);
    // What a password box shows after login: 24 asterisks.
    static inline const QString kMaskedPassword = QStringLiteral("************************");

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class SaveOutcome { Written, NoRow, Failed, NotSealed };

    enum class StartBackupState { NotStarted, Running, Done };
    struct StartBackupOutcome
    {
        DbResult result;
        DataFileCheck source;
    };
    void beginStartWork();
    void writeWindowHandleSetting();
    void applyStartBackup(const StartBackupOutcome& outcome);
    // Every write of the data file asks this first: it waits for this start's check and
    // backup, and is true only when the file was found sound (the write may go on).
    bool awaitWritable();
    // Whether a write started now on a thread may go on: false once the check found the
    // file damaged. (While the check runs, the thread itself waits for it: startWork.)
    bool writesRefused() const;
    // The failure a write refused for a given-up data file reports.
    static DbResult givenUpFailure();
    // The check, done after a login, found the file damaged: nothing more is written to
    // it, the window turns read only with the list closed, and the editor keeps its text
    // (an unsaved edit included) for the user to copy; a message says so.
    void giveUpDataFileAfterLogin();
    void showDataFileProblem();
    QString dataFileProblemText() const;

    void buildControls();
    void buildEditorMenu();
    void buildFinders();
    void showPopup(QMenu* menu, const QPoint& globalPos, const std::function<void()>& show);
    Form3& form3();
    // The open password dialog, created (and its load run) when there is none.
    Form2& form2();
    QDateTime now() const;
    void setCaret(qsizetype position);
    void setCaretToEnd();
    bool editorShowsWelcomeNotice() const;

    // Load steps shared by the load and JHrwP1.
    enum class ListFill { Complete, EndedAtListedName };
    ListFill fillProjectList();
    // Lists the names read (the list empty or holding earlier names).
    ListFill listProjectNames(ProjectNameList list);
    // The load's notice: the login notice, or the machine mismatch notice (and the window
    // protected) for a file bound elsewhere; remark follows it.
    void showLoadNotice(bool boundElsewhere, const QString& remark);
    // A load whose list is still being read finishes now: after the first paint, or at a
    // login that comes sooner. No-op otherwise.
    void finishDeferredLoad();
    // Takes the config row's stored check (Pss(3), the fallback first), caption and window
    // size; returns its stored machine code (nullopt when it cannot be read).
    std::optional<QString> applyConfigRow(const ConfigRow& row);
    void applyStoredSize(const std::optional<QString>& geometryField);
    // The data file's operations on the window's connection (which the load makes, open or
    // not: every operation on a closed one fails with the kind Closed).
    NoteFile noteFile();
    // Gives the window the outer size it was asked for once its frame is known; true when
    // it changed the size.
    bool applyPendingOuterSize();
    void storeWindowGeometry();
    // Saves the pending edit of a valid login for a close nobody confirmed.
    void savePendingEdit();
    bool machineCodeDiffers(const std::optional<QString>& storedCode) const;

    SaveOutcome writeCurrentRecord(DbResult* error);
    // The one way a pending edit of the open note is stored before something else happens
    // (a switch, the log-out, F1 and F2, the password change, a close nobody confirmed).
    // Returns true when nothing is left pending: there was no edit, the session may not
    // store notes, or it was written (or its project has no row any more). Ask tells the
    // user of a failure; Quiet (the session or the process is going away) does not.
    enum class Settle { Ask, Quiet };
    bool settlePendingEdit(Settle how);
    // An edit sealed in memory at the lock, under the note key of the login it was typed in.
    struct SealedEdit
    {
        QString project;       // CoboTXT at the lock
        QString passwordCheck; // the login's check: only the same password opens it again
        QStringList sealed;    // the stored form of the text, in pieces the codec can seal
        DbResult failure;      // why storing it failed, once it has
    };
    std::optional<SealedEdit> sealPendingEdit();
    void startLockStore();
    // Writes a sealed edit that fits one stored note into its project's row (nothing when
    // the row is gone); runs on any thread, through a connection of its own. When startWork
    // is given (the start's check and backup, still running or done) it waits for it first
    // and writes nothing to a file it found damaged.
    static DbResult storeSealedEdit(const FileSet& files, const SealedEdit& edit, bool* noRow,
                                    const std::shared_future<StartBackupOutcome>& startWork = {});
    // After a login: an edit the lock could not store goes back into the editor, unsaved.
    void restoreSealedEdit();
    // At an ending with nobody logged in: one more try to store the sealed edit.
    bool storeSealedEditNow();
    // Closes, as if cancelled, everything the window opened that could act later: prompts,
    // menus, the find bar and the search window, and the password dialog (unless a
    // password change is running).
    void closeEverythingOpen();
    // The epoch of the session before a prompt; false when it changed while the prompt was
    // up (or the action is no longer allowed): the prompt's answer must not act.
    bool stillAllowed(uint64_t epochBefore, SessionAction action) const;
    QString unsavedMessage(SaveOutcome outcome, const DbResult& error) const;
    void restoreListSelection();
    void startFreshUndoHistory();
    // Whatever ends a login forgets the note it opened: the undo history and the codec's
    // buffer held its plain text, which a locked window must not keep. The next login
    // loads the note afresh with a history of its own.
    void forgetOpenNote();
    // (form1_secrets.cpp) Whatever ends a login also forgets its keys: the record
    // passphrase's copies (Pss(1), txtPassword, Pss(2)), the codec's buffer, the undo
    // history and the password box are wiped and emptied, and the clipboard and the X11
    // selection are cleared while the program owns them. The next login derives the keys
    // again from the typed password.
    void forgetSecrets();

    void addProject();
    void deleteProject();
    void editTitle();
    // The note exchange items of the editor menu, ahead of its last item.
    void addNoteExchangeItems();
    // (form1_exchange.cpp) Writes every project's note out, to an encrypted archive or a
    // folder of plain text files, after the login password is given again.
    void exportAllNotes();
    // (form1_exchange.cpp) Brings text files, or an archive made by the export, in as new
    // projects: all of them or none.
    void importTextFiles();
    // (form1_exchange.cpp) Whether an export asked before a prompt may go on: the same
    // session (epoch), still a valid login.
    bool exportStillAllowed(uint64_t epochBefore) const;
    // (form1_history.cpp) Lists the dated copies of the data file and opens the chosen
    // day's copy read-only in a window of its own.
    void openHistoryCopy();
    // (form1_history.cpp) Brings plainText, the note of projectName in a day's copy, back
    // into the data file as a new project "<projectName>（恢复）" (a taken name gets 2, 3…),
    // sealed under this login's key and added as the add command adds a project; the list
    // shows it. Nothing happens when the session changed since epoch or may not change the
    // data. Returns what the history window tells the user.
    QString restoreFromHistory(uint64_t epoch, const QString& projectName,
                               const QString& plainText);
    void restoreStartState();
    void logOut();
    // Ends a valid login (log-out, idle or desktop lock): the login is no longer valid, the
    // editor shows notice instead of the note, and the password box is empty and focused.
    void closeLogin(const QString& notice);

    Form1Services m_services;

    // Controls (objectName = name; control arrays Name_Index).
    QLabel* m_Label1_0 = nullptr;
    QComboBox* m_Combo1 = nullptr;
    ProjectListModel* m_projectList = nullptr; // Combo1's model, owned by it
    QLabel* m_Label1_1 = nullptr;
    // Emptied with setText, never clear(): clear() keeps every typed character in the box's
    // own undo steps.
    QLineEdit* m_Pss0 = nullptr;
    QPushButton* m_Command1 = nullptr;
    QPushButton* m_Command2 = nullptr;
    QPushButton* m_Command3 = nullptr;
    QPlainTextEdit* m_unTXT = nullptr;
    QLabel* m_Label2 = nullptr;
    QMenu* m_YODK = nullptr;
    FindBar* m_findBar = nullptr;
    NoteSearchWindow* m_searchWindow = nullptr;
    QPointer<HistoryWindow> m_historyWindow; // made when first opened
    uint64_t m_historyEpoch = 0;             // the session the history window was opened in
    std::unique_ptr<Form3> m_form3;          // created when its menu is first shown
    QPointer<Form2> m_form2;               // the open password dialog; it deletes itself on unload
    QPointer<ExportDialog> m_exportDialog; // the export's dialog while it is open
    std::unique_ptr<QObject> m_keyPreview; // the application-wide key filter
    PopupHandler m_popupHandler;

    // Hidden fields, kept as plain state with their initial texts.
    QString m_Pss1;
    QString m_Pss3;
    QString m_CoboTXT = QStringLiteral("预选参数");
    QString m_JsQ0 = QStringLiteral("定位器");
    QString m_JsQ1 = QStringLiteral("计数器");
    QString m_Gusbit = QStringLiteral("光标位置");
    QString m_Text2 = QStringLiteral("OK");
    RecordCodecState m_codec; // PS_mima, txtPassword and the codec options

    // Window-level fields.
    std::unique_ptr<Connection> m_db;
    QString m_LoginPasswordCheck;
    double m_EditorWidthRatio = 0;
    double m_EditorHeightRatio = 0;
    bool m_UndoBusy = false;
    bool m_TextDirty = false;
    bool m_ChangeSeen = false;
    bool m_caretToEndAfterLoad = false; // JHrwP1ThenCaretToEnd is loading a note
    int16_t m_FailedLogins = 0;
    UndoHistory m_undo;
    StartBackupState m_startBackupState = StartBackupState::NotStarted;
    std::shared_future<StartBackupOutcome> m_startBackupJob; // the writes' threads wait for it
    // A first load that listed no names yet: they are being read on a thread of their own
    // (listAfterFirstPaint), and finishDeferredLoad lists them.
    struct DeferredLoad
    {
        std::future<ProjectNameList> names;
        bool protectedBefore = false; // the window's protection before the load's notice
    };
    std::optional<DeferredLoad> m_deferredLoad;
    bool m_startWorkScheduled = false; // the first paint has asked for it
    bool m_startBackupTaken = false;
    DataFileCheck m_dataFileCheck;
    // This start took the rights of group and others from the data file (told once, in the
    // first notice).
    bool m_dataFileMadePrivate = false;

    // The session's fields (see Session): set by setSession and beginPasswordChange only.
    SessionState m_session = SessionState::LoggedOut;
    bool m_protected = false;
    bool m_passwordChanged = false; // a password change has run: only ending is left
    uint64_t m_sessionEpoch = 0;

    std::optional<SealedEdit> m_sealedEdit; // sealed at the lock, not yet in the data file
    struct LockStoreOutcome
    {
        DbResult result;
        bool noRow = false;
    };
    std::future<LockStoreOutcome> m_lockStoreJob;

    // Autosave: the two timers, the running write, and the edit's revision (every change of
    // the editor's text counts one) so a write of an older text never clears a newer edit.
    QTimer* m_autosavePause = nullptr;
    QTimer* m_autosaveLongest = nullptr;
    struct AutosaveOutcome
    {
        DbResult result;
        bool noRow = false;
        uint64_t revision = 0;
        uint64_t epoch = 0;
        QString project;
    };
    std::future<AutosaveOutcome> m_autosaveJob;
    // Every write to the data file from a thread waits for the one before it.
    std::shared_future<void> m_lastBackgroundWrite;
    uint64_t m_editRevision = 0;
    bool m_autosaveFailureTold = false;
    // A pause ended while the last write was still on the disk: the next starts when it ends.
    bool m_autosaveAfterWrite = false;
    void armAutosave();

    IdleLock* m_idleLock = nullptr;
    // Layout in twips: the buttons' size changes with each maximize, so it is kept unrounded.
    double m_buttonWidthTwips = 975;
    double m_buttonHeightTwips = 375;
    double m_command2LeftTwips = 12960;
    // The outer size the stored geometry asked for, until the frame is known (in pixels).
    std::optional<QSize> m_pendingOuterSize;
    QString m_storedGeometry; // what this window last stored, not written again
};

} // namespace talvenor
