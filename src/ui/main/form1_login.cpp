// Login with the password box and the load routine JHrwP1 that opens the selected
// project's note (after re-reading the configuration row and checking the machine binding).
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace talvenor {

void Form1::Command1_Click()
{
    if (!allows(SessionAction::Login))
        return;
    // A login sooner than the list after the first paint lists the names first.
    finishDeferredLoad();
    const QString password = m_Pss0->text();
    if (password.isEmpty()) {
        m_Pss0->setFocus();
        return;
    }
    // The login reads only: it does not wait for this start's check and backup, which
    // every write waits for instead (a file of a gigabyte takes seconds to check). Asked
    // for before the first paint (a window never shown), they are done here, as before.
    // A file known to be no note data file refuses the login without counting it as a
    // wrong password.
    if (m_startBackupState == StartBackupState::NotStarted) {
        if (m_startWorkScheduled)
            beginStartWork(); // painted, its work not yet begun: begun now, not waited for
        else
            awaitStartBackup();
    }
    if (!m_dataFileCheck.sound()) {
        m_Pss0->setText(QString());
        m_Pss0->setFocus();
        showDataFileProblem();
        return;
    }
    const QString check = PasswordCheck(password);
    if (check != m_Pss3) {
        m_Pss0->setText(QString());
        m_Pss0->setFocus();
        ++m_FailedLogins;
        if (m_FailedLogins >= 3)
            m_services.ender->endNow();
        return;
    }

    // An edit the last lock sealed is in the data file, or known not to be, before any note
    // is read from it.
    settleAutosave(false);
    settleLockStore();

    // The password is right, but the notes stay locked unless the data file opens.
    auto connection = std::make_unique<Connection>();
    if (!connection->open(m_services.files.dataFile())) {
        m_Pss0->setText(QString());
        m_Pss0->setFocus();
        setEditorText(dataFileUnopenedNotice(now()));
        return;
    }
    m_db = std::move(connection);

    m_Command3->setEnabled(true);
    setSession(SessionState::LoggedIn, m_protected);
    m_LoginPasswordCheck = check;
    m_Pss1 = RecordPassphrase(password);
    m_codec.txtPassword = m_Pss1;
    m_Pss0->setText(kMaskedPassword);

    JHrwP1ThenCaretToEnd();

    m_TextDirty = false;
    m_unTXT->setFocus();
    setCaretToEnd();
    restoreSealedEdit();

    // A data file that still carries the initial password: a new one must be set.
    if (m_Pss3 == kInitialPasswordCheck)
        form2().open(Form2::Mode::Initial);
}

void Form1::Pss_MouseDown()
{
    m_Pss0->setText(QString());
    if (!isLoggedOut())
        m_Pss0->setText(kMaskedPassword);
}

void Form1::JHrwP1ThenCaretToEnd()
{
    m_caretToEndAfterLoad = true;
    JHrwP1();
    m_caretToEndAfterLoad = false;
    setCaretToEnd();
    // The caret may have been at the end already (where the load left it): the view is
    // brought there all the same.
    m_unTXT->ensureCursorVisible();
}

void Form1::JHrwP1()
{
    // Every failing step is skipped. The open connection goes on serving while the data
    // file it opened is still the one of that name; a file put there since (renamed over
    // it by another program) gets a connection of its own, which opens before the old one
    // closes, so the lock file beside the data file is not removed and made again.
    if (!m_db || !m_db->stillOnItsFile() || m_db->filePath() != m_services.files.dataFile()) {
        auto connection = std::make_unique<Connection>();
        (void)connection->open(m_services.files.dataFile());
        m_db = std::move(connection);
    }

    // Unlike the load, no exception for a new data file: its notes stay closed on a computer
    // it is not bound to.
    if (const ConfigRead config = noteFile().readConfig();
        config.row && machineCodeDiffers(applyConfigRow(*config.row))) {
        if (fillProjectList() == ListFill::EndedAtListedName)
            return;
        {
            // Selected without the switch: the switch would run this routine again.
            const QSignalBlocker block(m_Combo1);
            m_Combo1->setCurrentIndex(0);
        }
        setSession(SessionState::LockedForGood, true);
        setEditorText(machineMismatchNotice(now()));
        return;
    }

    // The first row of the name: the one a save writes.
    NoteRead note = noteFile().readNote(m_Combo1->currentText());
    if (!note.found)
        return; // no such project: the editor keeps its text
    // A Null note is read as an empty one: the buffer must never keep the previous
    // project's text, which would then be shown and saved under this project's name.
    m_codec.PS_mima = std::move(note.storedNote);
    if (m_Pss3 == m_LoginPasswordCheck) {
        DecryptRecordText(m_codec);
        // Undo never leads from this note into another project's text.
        startFreshUndoHistory();
        setEditorText(m_codec.PS_mima);
        m_CoboTXT = m_Combo1->currentText();
        m_JsQ0 = QString::number(m_unTXT->document()->characterCount() - 1);
        m_Command2->setEnabled(false);
    } else {
        setEditorText(passwordMismatchNotice(now()));
    }
}

} // namespace talvenor
