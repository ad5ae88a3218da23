// The lock: a minute without input, the desktop's lock or the computer's sleep closes the
// login at once, whatever the disk does. Everything the window opened closes, a pending edit
// is sealed in memory before the keys are forgotten, and only then is it stored, on a
// thread. An edit the lock could not store comes back after the next login.
#include "ui/main/form1.h"

#include "ui/main/export_dialog.h"
#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"

#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace talvenor {

namespace {

// The longest piece of a note sealed at once: its stored form stays well inside what the
// codec seals (two code-page bytes a character at most, or four for the few characters of
// the supplementary planes, each byte two hex digits and a share of the separators).
constexpr qsizetype kSealPieceLength = 4 * 1024 * 1024;

} // namespace

void Form1::lockAfterIdle()
{
    // Whatever the session, nothing opened before the lock may act after it.
    closeEverythingOpen();
    // A logged-out window has nothing to close, and one locked for good may only be ended
    // (logging in again would let it store notes once more).
    if (m_session != SessionState::LoggedIn)
        return;
    // Sealed while the key is still held; the key goes with the login.
    std::optional<SealedEdit> sealed = sealPendingEdit();
    closeLogin(idleLockNotice(now()));
    if (!sealed)
        return;
    // An edit sealed at an earlier lock and still not stored is older than this one, which
    // was typed after it was put back; the newer one replaces it.
    settleLockStore();
    m_sealedEdit = std::move(sealed);
    startLockStore();
}

std::optional<Form1::SealedEdit> Form1::sealPendingEdit()
{
    if (!m_TextDirty || !allows(SessionAction::StoreNote))
        return std::nullopt;
    SealedEdit edit;
    edit.project = m_CoboTXT;
    edit.passwordCheck = m_LoginPasswordCheck;
    const QString text = editorText();
    // A note too long for one stored form is sealed in pieces: it cannot be stored as it is,
    // but it is kept, and put back after the next login for the user to shorten.
    for (qsizetype at = 0; at < text.size() || edit.sealed.isEmpty();) {
        qsizetype length = std::min(kSealPieceLength, text.size() - at);
        // A piece never ends between the two halves of a surrogate pair.
        if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
            --length;
        std::optional<QString> piece = sealText(text.mid(at, length), m_codec.txtPassword);
        if (!piece) // no passphrase: this login cannot store notes at all
            return std::nullopt;
        edit.sealed.append(std::move(*piece));
        at += length;
        if (length == 0)
            break;
    }
    m_TextDirty = false;
    return edit;
}

DbResult Form1::storeSealedEdit(const FileSet& files, const SealedEdit& edit, bool* noRow,
                                const std::shared_future<StartBackupOutcome>& startWork)
{
    *noRow = false;
    // The backup of this start comes before any write; a file it found damaged is never
    // written: the edit stays sealed, as for any store that fails.
    if (startWork.valid() && !startWork.get().source.sound())
        return givenUpFailure();
    if (edit.sealed.size() != 1)
        return DbResult::failure(DbFailure::TooBig,
                                 QStringLiteral("记录过长，无法作为一条记录保存"));
    // A save never creates a row, so a deleted project stays deleted.
    WriteResult saved = saveNoteInFile(files.dataFile(), edit.project, edit.sealed.front());
    *noRow = saved.outcome == WriteOutcome::NoRow;
    return std::move(saved.status);
}

void Form1::startLockStore()
{
    Q_ASSERT(m_sealedEdit && !m_lockStoreJob.valid());
    const FileSet files = m_services.files;
    const SealedEdit edit = *m_sealedEdit; // cipher text only: nothing secret crosses over
    if (writesRefused()) {
        m_sealedEdit->failure = givenUpFailure();
        return;
    }
    const std::shared_future<StartBackupOutcome> startWork = m_startBackupJob;
    m_lockStoreJob =
        writeInOrder<LockStoreOutcome>(m_lastBackgroundWrite, [this, files, edit, startWork] {
            LockStoreOutcome outcome;
            outcome.result = storeSealedEdit(files, edit, &outcome.noRow, startWork);
            // The window's destructor waits for this thread, so the window is still there.
            QMetaObject::invokeMethod(
                this, [this] { settleLockStore(); }, Qt::QueuedConnection);
            return outcome;
        });
}

void Form1::settleLockStore()
{
    if (!m_lockStoreJob.valid())
        return;
    const LockStoreOutcome outcome = m_lockStoreJob.get();
    if (!m_sealedEdit)
        return;
    if (outcome.result.ok)
        m_sealedEdit.reset(); // written, or its project is gone: nothing left to keep
    else
        m_sealedEdit->failure = outcome.result;
}

bool Form1::storeSealedEditNow()
{
    settleLockStore();
    if (!m_sealedEdit)
        return true;
    bool noRow = false;
    const DbResult stored = awaitWritable()
                                ? storeSealedEdit(m_services.files, *m_sealedEdit, &noRow)
                                : givenUpFailure();
    if (stored.ok) {
        m_sealedEdit.reset();
        return true;
    }
    m_sealedEdit->failure = stored;
    return false;
}

void Form1::restoreSealedEdit()
{
    if (!m_sealedEdit || m_session != SessionState::LoggedIn)
        return;
    // Sealed under another password's key: it cannot be opened with this one, and stays.
    if (m_sealedEdit->passwordCheck != m_LoginPasswordCheck)
        return;
    const int index =
        m_Combo1->findText(m_sealedEdit->project, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return; // the project is gone (deleted by another program): it stays sealed
    if (m_Combo1->currentIndex() != index && !selectProject(index))
        return;
    QString text;
    for (const QString& piece : std::as_const(m_sealedEdit->sealed)) {
        const std::optional<QString> opened = openText(piece, m_codec.txtPassword);
        if (!opened)
            return;
        text += *opened;
    }
    const SealedEdit edit = *std::exchange(m_sealedEdit, std::nullopt);
    setEditorText(text);
    m_TextDirty = true; // on screen again, not yet in the data file
    armAutosave();
    m_Command2->setEnabled(true);
    m_unTXT->setFocus();
    setCaretToEnd();
    m_services.prompts->showMessage(this, QStringLiteral(" 锁定时未能保存！"),
                                    sealedEditRestoredNotice(edit.project, edit.failure));
}

void Form1::closeEverythingOpen()
{
    m_services.prompts->cancelAll();
    if (m_YODK->isVisible())
        m_YODK->close();
    if (m_form3 && m_form3->YODK()->isVisible())
        m_form3->YODK()->close();
    closeFinders();
    if (m_exportDialog)
        m_exportDialog->cancel(); // its password boxes wiped
    closeHistoryWindow();
    // A password change that has begun runs to its end: the window is locked for good by
    // then, and the dialog unloads itself.
    if (m_form2 && !m_passwordChanged)
        m_form2->unload();
}

bool Form1::stillAllowed(uint64_t epochBefore, SessionAction action) const
{
    return m_sessionEpoch == epochBefore && allows(action);
}

} // namespace talvenor
