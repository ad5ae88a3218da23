// Form2, the password dialog: setting the first password of a new data file, changing the
// password (F1) and migrating the data to this computer (F2). Its caption is its mode. It
// checks the password rules and then runs ApplyNewPassword, which re-keys every note.
#pragma once

#include "platform/services.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "ui/password/password_dialog_host.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace talvenor {

class MachineIdentity;

// What the dialog is given besides its host.
struct Form2Services
{
    FileSet files;
    MachineIdentity* machine = nullptr;
    ProgramEnder* ender = nullptr;
    // The embedded template data file: a data file that still holds only its notes may be
    // deleted when the first-password dialog is left.
    QByteArray templateBytes;
};

// ---- The dialog's legacy names ---------------------------------------------------------
// As in Form1 (see the glossary in ui/main/form1.h), the dialog keeps the names the note
// book's documents use, so a description and the code read alike. Each name once:
//   Form2            this class (QWidget): the password dialog, a top-level window above
//                    every other. Its caption is its mode (mode(), open()).
//   Frame1, Frame2   QFrame: the hint's panel and the password boxes' panel.
//   Label1           QLabel: the hint; after a rule fails, the rule's message in its place.
//   Label2_0..2      QLabel: the boxes' captions "原始密码:", "用户新密码:", "重复密码:".
//   pas1(0..2)       QLineEdit: the current password, the new one, the new one again.
//   Command1(1)      QPushButton: the action ("设  置", "修  改" or "开始迁移", by mode).
//   Command1(0)      QPushButton: leaving ("退  出" ends the program from the first-password
//                    dialog; "返  回" closes the change and migration dialogs).
//   Form_Load        takes the passphrase in use from the main window and opens
//                    DialogConnection, the dialog's own connection to the data file.
//   Command1_Click(Index)  both buttons' handler; ApplyNewPassword(P) the re-keying with the
//                    new password P once the rules passed; Form_QueryUnload whether a close
//                    may go on.
//   Timer1           kept the dialog on top every 50 ms; gone: the window system keeps it
//                    there (Qt::WindowStaysOnTopHint).
class Form2 : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Initial, Change, Migration };

    // Dialog captions, one per mode; the caption is the mode.
    static inline const QString kInitialCaption = QStringLiteral("配置初始密码！");
    static inline const QString kChangeCaption = QStringLiteral("用户修改密码！");
    static inline const QString kMigrationCaption = QStringLiteral("用户数据迁移！");
    static inline const QString kBackCaption = QStringLiteral("返  回");

    // Creates the dialog in the initial mode with its default texts and runs its load: the
    // host keeps the passphrase in use, and the dialog opens its own connection to the data
    // file (a failure is quiet: the change then fails at its first step). Hidden until shown.
    Form2(PasswordDialogHost& host, const Form2Services& services, QWidget* parent = nullptr);
    ~Form2() override;

    Mode mode() const;

    // Opens the dialog in mode, the one way the main window asks for one: sets the mode's
    // caption, buttons and hint, empties and enables the first box, and shows the dialog.
    // Initial (a login on a data file that still carries the initial password) names that
    // password in the hint and leaves the focus where the login put it; Change (F1) and
    // Migration (F2) get the back button, come to the front and focus the first box. The
    // same dialog may be opened again in another mode; its connection stays.
    void open(Mode mode);

    // The two buttons: index 1 checks the rules and changes the password; index 0 leaves
    // (closes the dialog, or in the initial mode ends the program).
    void Command1_Click(int Index);
    // Stores the new password: see apply_new_password.cpp. Only after the rules passed.
    void ApplyNewPassword(const QString& P);
    // Whether the dialog may close (false cancels). userClose: the close box or the
    // window menu; otherwise the program unloads it.
    bool Form_QueryUnload(bool userClose);
    // Closes the dialog as its back button does, in every mode: hidden, its connection
    // closed, unloaded() emitted, deleted later. In the first-password mode nothing else
    // happens (the program does not end, no file is touched): the window's lock uses it,
    // and the next login with the first password opens the dialog again.
    void unload();

    QLineEdit* pas1(int index) const { return m_pas1[index]; }
    QPushButton* Command1(int index) const { return m_Command1[index]; }
    QLabel* Label1() const { return m_Label1; }
    // The dialog's own connection; closed once the change has run or the dialog unloaded.
    const Connection& DialogConnection() const { return *m_DialogConnection; }
    bool isUnloaded() const { return m_unloaded; }

signals:
    // The dialog has unloaded: hidden, its connection closed; it deletes itself later.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void showRuleFailure(const QString& message);
    void leaveInitialMode();

    PasswordDialogHost& m_host;
    Form2Services m_services;
    std::unique_ptr<Connection> m_DialogConnection;
    QString m_oldPassphrase; // the passphrase in use when the dialog loaded
    bool m_unloaded = false;
    bool m_centred = false;
    bool m_unloadingByProgram = false;

    QFrame* m_Frame1 = nullptr;
    QFrame* m_Frame2 = nullptr;
    QLabel* m_Label1 = nullptr;
    QLabel* m_Label2[3] = {};
    // Emptied with setText, never clear(): clear() keeps the typed characters as undo steps.
    QLineEdit* m_pas1[3] = {};
    QPushButton* m_Command1[2] = {};
};

} // namespace talvenor
