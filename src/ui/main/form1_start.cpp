// The start-time work of the main window: the full check, the backup and the day's copy of
// the data file as it is at this start and the window-handle setting, taken right after the
// first paint so the locked window shows at once. Reading never waits for it (a login on a
// file of a gigabyte opens its note at once); every write waits for it, so the backup is
// always taken before the first write, and a file the check finds damaged is never written.
#include "ui/main/form1.h"

#include "ui/main/notices.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace talvenor {

namespace {

// The start's copies of the data file as it is at this start, before anything writes to
// it: the backup (its result is returned, what the look at the file found left in source),
// then the day's copy taken from that backup, and the copies past their days removed. A
// day's copy that cannot be taken stays quiet, as a backup that cannot be.
DbResult takeStartCopies(const FileSet& files, const QDate& today, DataFileCheck* source)
{
    DbResult backup = backupDataFile(files, source);
    if (backup)
        (void)keepDatedCopy(files, today);
    removeOldDatedCopies(files, today);
    return backup;
}

} // namespace

bool Form1::event(QEvent* event)
{
    // The window has been painted once: what else the start does runs right after.
    if (event->type() == QEvent::Paint && !m_startWorkScheduled) {
        m_startWorkScheduled = true;
        QTimer::singleShot(0, this, [this] {
            finishDeferredLoad();
            beginStartWork();
        });
    }
    return QWidget::event(event);
}

void Form1::beginStartWork()
{
    if (m_startBackupState != StartBackupState::NotStarted)
        return;
    writeWindowHandleSetting();
    m_startBackupState = StartBackupState::Running;
    const FileSet files = m_services.files;
    const QDate today = now().date();
    // The check and the copies read the whole file on a thread of its own. Nothing writes to
    // the data file meanwhile: every write, on this thread or another, waits for this job
    // first. Reads go on beside it: a login need not wait seconds for a large file.
    m_startBackupJob = std::async(std::launch::async, [this, files, today] {
                           StartBackupOutcome outcome;
                           outcome.result = takeStartCopies(files, today, &outcome.source);
                           // The window's destructor waits for this thread, so the window is
                           // still there; the call is dropped when the window goes first.
                           QMetaObject::invokeMethod(
                               this, [this] { awaitStartBackup(); }, Qt::QueuedConnection);
                           return outcome;
                       }).share();
}

bool Form1::awaitWritable()
{
    awaitStartBackup();
    return m_dataFileCheck.sound();
}

bool Form1::writesRefused() const
{
    return m_startBackupState == StartBackupState::Done && !m_dataFileCheck.sound();
}

DbResult Form1::givenUpFailure()
{
    return DbResult::failure(DbFailure::Corrupt,
                             QStringLiteral("the data file was found damaged at this start; "
                                            "nothing is written to it"));
}

void Form1::awaitStartBackup()
{
    switch (m_startBackupState) {
    case StartBackupState::NotStarted: {
        // Asked for before the first paint (a window never shown, or a reload): now.
        writeWindowHandleSetting();
        StartBackupOutcome outcome;
        outcome.result = takeStartCopies(m_services.files, now().date(), &outcome.source);
        applyStartBackup(outcome);
        break;
    }
    case StartBackupState::Running:
        applyStartBackup(m_startBackupJob.get());
        break;
    case StartBackupState::Done:
        break;
    }
}

void Form1::writeWindowHandleSetting()
{
    if (m_services.settings) {
        m_services.settings->setValue(m_services.settingsApplication, QStringLiteral("Section"),
                                      QStringLiteral("Key"), QString::number(quintptr(winId())));
    }
}

void Form1::applyStartBackup(const StartBackupOutcome& outcome)
{
    m_startBackupState = StartBackupState::Done;
    m_startBackupTaken = outcome.result.ok;
    m_dataFileCheck = outcome.source;
    if (!m_dataFileCheck.sound()) {
        // The full check found what the quick look at load could not (a damaged file): the
        // file is given up, so nothing can ever write to it.
        if (m_db)
            m_db->close();
        if (isLoggedOut())
            showDataFileProblem();
        else
            giveUpDataFileAfterLogin();
        return;
    }
    // A backup refused for its folder is told while the window waits for a login; a missing
    // folder, or a failed copy, stays quiet as before.
    if (!m_startBackupTaken && isLoggedOut()) {
        const FolderSafety safety = folderSafety(m_services.files.dataFolder);
        if (safety == FolderSafety::OtherOwner || safety == FolderSafety::OthersWrite) {
            setEditorText(editorText() + unsafeBackupFolderRemark(m_services.files.dataFolder));
            m_TextDirty = false; // a notice, never a note
            m_Pss0->setFocus();
        }
    }
    // Every save, switch and login looks a project up by name; a data file made without
    // the index gets it now, after the backup has kept the file as it was at this start.
    if (m_db && m_db->isOpen())
        (void)noteFile().ensureProjectNameIndex();
    // A size the window took before the backup was done is stored now.
    storeWindowGeometry();
}

void Form1::giveUpDataFileAfterLogin()
{
    // A window locked for good writes nothing anyway; its notice stays.
    if (m_session != SessionState::LoggedIn)
        return;
    // Read only from here on: no command may store a note or change the file. The list
    // closes, so no switch can replace the editor's text (an unsaved edit included) with
    // another note read from the damaged file. The writes already waiting refuse by
    // themselves (awaitWritable, storeSealedEdit).
    setSession(SessionState::LoggedIn, true);
    m_Combo1->setEnabled(false);
    const QString backup = m_services.files.backupFile();
    const bool haveBackup =
        !m_services.files.dataFolder.isEmpty() && inspectDataFile(backup, false).sound();
    QString text =
        QStringLiteral(
            "本次启动时对数据文件的完整检查发现它已无法使用（已损坏，或被别的程序改动过）：%1\r\n"
            "本次运行不会再向它写入任何内容，也没有用它替换备份。")
            .arg(QDir::toNativeSeparators(m_services.files.dataFile()));
    text += haveBackup
                ? QStringLiteral("\r\n最近一次备份：%1（可在退出后将它复制为上面的数据文件）")
                      .arg(QDir::toNativeSeparators(backup))
                : QStringLiteral("\r\n没有找到可用的备份。");
    text += m_TextDirty
                ? QStringLiteral("\r\n\r\n项目【%1】尚未保存的修改无法写入：它仍在编辑窗口中，"
                                 "请把它复制到别处保存。")
                      .arg(m_CoboTXT)
                : QStringLiteral("\r\n\r\n编辑窗口中的记录仍可查看和复制。");
    if (!m_dataFileCheck.detail.isEmpty())
        text += QStringLiteral("\r\n\r\n详细信息：") + m_dataFileCheck.detail;
    m_services.prompts->showMessage(this, QStringLiteral(" 数据文件无法使用！"), text);
}

QString Form1::dataFileProblemText() const
{
    // The last backup is named only when it is a note data file itself.
    const QString backup = m_services.files.backupFile();
    const bool haveBackup =
        !m_services.files.dataFolder.isEmpty() && inspectDataFile(backup, false).sound();
    return dataFileProblemNotice(m_dataFileCheck.state, m_services.files.dataFile(),
                                 haveBackup ? backup : QString(), now());
}

void Form1::showDataFileProblem()
{
    setEditorText(dataFileProblemText());
    m_TextDirty = false; // a notice, never a note
    // Writing the notice gave the editor the focus; a password typed next would stand there
    // in clear. The notice can come after the first paint, when the user is already typing.
    m_Pss0->setFocus();
}

} // namespace talvenor
