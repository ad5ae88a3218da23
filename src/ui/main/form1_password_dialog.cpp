// The keyboard commands F1 (password change) and F2 (data migration), and the main
// window's side of the password dialog: the steps around a password change, after which
// the window writes nothing and may only be ended.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

namespace talvenor {

namespace {

// Sees every key event of the application. A key press reaches the main window's native
// window once, before that window hands it to the control with the focus: that is where
// the window looks at it, and lets it go on.
class KeyPreview final : public QObject
{
public:
    explicit KeyPreview(Form1& form) : m_form(form) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
            watched == m_form.windowHandle()) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_F1:
                m_form.Form_KeyDown(Form1::kKeyF1);
                break;
            case Qt::Key_F2:
                m_form.Form_KeyDown(Form1::kKeyF2);
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    Form1& m_form;
};

} // namespace

std::unique_ptr<QObject> makeKeyPreview(Form1& form)
{
    return std::make_unique<KeyPreview>(form);
}

Form2& Form1::form2()
{
    if (!m_form2) {
        // Shown without an owner, above every window, as its own top-level window.
        m_form2 = new Form2(*this, Form2Services{m_services.files, m_services.machine,
                                                 m_services.ender, templateDatabaseBytes()});
        connect(m_form2, &Form2::unloaded, this, [this] { m_form2 = nullptr; });
    }
    return *m_form2;
}

void Form1::Form_KeyDown(int KeyCode)
{
    if (KeyCode != kKeyF1 && KeyCode != kKeyF2)
        return;
    // Nobody logged in, or the password was changed already: only ending is left then.
    if (!allows(SessionAction::ChangePassword))
        return;
    // The first password is being set: that dialog may only be left by setting one or by
    // ending the program, so it is not turned into another mode with a back button.
    if (m_form2 && m_form2->mode() == Form2::Mode::Initial)
        return;

    // An edit not yet stored is stored now, before the connection is given up; if that
    // fails the user has been told and the edit stays in the editor, marked unsaved.
    (void)settlePendingEdit(Settle::Ask);
    // The failure's message box may have been up while the window locked.
    if (!allows(SessionAction::ChangePassword))
        return;
    m_Command2->setEnabled(false);
    m_Command3->setEnabled(false);
    if (m_db)
        m_db->close();
    lower();

    form2().open(KeyCode == kKeyF1 ? Form2::Mode::Change : Form2::Mode::Migration);
}

// ---- PasswordDialogHost ------------------------------------------------------------------

QString Form1::takeRecordPassphrase()
{
    m_Pss1 = m_codec.txtPassword;
    return m_Pss1;
}

bool Form1::beginPasswordChange(const QString& /*newPassphrase*/, const QString& notice)
{
    // The conversion carries what is stored: an edit still in the editor goes first.
    const uint64_t epoch = m_sessionEpoch;
    if (!settlePendingEdit(Settle::Ask) || !stillAllowed(epoch, SessionAction::ChangePassword))
        return false;
    // Locked for good from here on: no switch, save or load of this window touches the
    // data file, the codec or the editor while the notes are re-keyed, nor afterwards.
    m_passwordChanged = true;
    setSession(SessionState::LockedForGood, isProtected());
    m_Pss0->setText(QString());
    setEditorText(notice);
    m_Pss0->setFocus();
    return true;
}

void Form1::showProjectBeingConverted(const QString& projectName)
{
    // Shown only: the switch does not run.
    const QSignalBlocker block(m_Combo1);
    m_Combo1->setCurrentIndex(
        m_Combo1->findText(projectName, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void Form1::finishPasswordChange(const QString& message, const QString& passphraseInUse)
{
    m_codec.txtPassword = passphraseInUse;
    m_codec.PS_mima.clear();
    // Nothing of the notes stays behind the message, not even in the undo history.
    startFreshUndoHistory();
    setEditorText(QString());
    setEditorText(message);
    m_TextDirty = false;
    m_Command2->setEnabled(false);
    m_Combo1->setEnabled(false);
    setSession(SessionState::LockedForGood, isProtected());
}

void Form1::passwordDialogClosed()
{
    m_Command3->setEnabled(true);
}

void Form1::leaveForInitialExit()
{
    hide();
    // The data file may be deleted next: this window lets go of it.
    if (m_db)
        m_db->close();
}

} // namespace talvenor
