// The start-time work of the main window: the backup of the data file as it is at this
// start and the window-handle setting, taken right after the first paint so the locked
// window shows at once, and waited for before anything can be written.
#include "ui/main/form1.h"

#include "ui/main/notices.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace talvenor {

bool Form1::event(QEvent* event)
{
    // The window has been painted once: what else the start does runs right after.
    if (event->type() == QEvent::Paint && !m_startWorkScheduled) {
        m_startWorkScheduled = true;
        QTimer::singleShot(0, this, [this] { beginStartWork(); });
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
    // The copy reads the whole file (and checks it) on a thread of its own. Nothing writes
    // to the data file meanwhile: the login waits for it, and no write comes before a login.
    m_startBackupJob = std::async(std::launch::async, [this, files] {
        StartBackupOutcome outcome;
        outcome.result = backupDataFile(files, &outcome.source);
        // The window's destructor waits for this thread, so the window is still there; the
        // call is dropped when the window goes before it runs.
        QMetaObject::invokeMethod(
            this, [this] { awaitStartBackup(); }, Qt::QueuedConnection);
        return outcome;
    });
}

void Form1::awaitStartBackup()
{
    switch (m_startBackupState) {
    case StartBackupState::NotStarted: {
        // Asked for before the first paint (a window never shown, or a reload): now.
        writeWindowHandleSetting();
        StartBackupOutcome outcome;
        outcome.result = backupDataFile(m_services.files, &outcome.source);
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
