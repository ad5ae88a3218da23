// The main window's load: the backup copy, the window-handle setting, the database, the
// configuration row with the machine binding, the project list and the login notice.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"
#include "ui/main/project_list_model.h"
#include "ui/main/window_layout.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QSet>

namespace talvenor {

void Form1::Form_Load()
{
    InitCipherOptions(m_codec,
                      m_services.machine ? m_services.machine->computerNameText() : QString());

    // From here on a failing step is skipped and the next one runs.
    // The backup and the window-handle setting: on the first load right after the first
    // paint (awaitStartBackup). A reload (after the restore command put the backup back)
    // takes no backup again: the backup stays the state of this start, and only a start
    // ever replaces it.
    const bool reload = m_startBackupState == StartBackupState::Done;
    m_dataFileCheck = inspectDataFile(m_services.files.dataFile(), false);
    m_TextDirty = false;
    // The data file may have been put back by the restore: the next resize stores its size.
    m_storedGeometry.clear();
    // Taken from the laid-out sizes, before a stored size is applied.
    m_EditorWidthRatio = double(m_unTXT->width()) / width();
    m_EditorHeightRatio = double(m_unTXT->height()) / height();

    m_db = std::make_unique<Connection>();
    // A file that is no note data file is never opened for writing: it stays as it is, and
    // the window stays locked with a notice that says what is wrong with it.
    if (!m_dataFileCheck.sound()) {
        showDataFileProblem();
        return;
    }
    // The notes are the user's alone: a data file others could read or write is made private
    // at the start, and the first notice says so.
    if (!reload)
        m_dataFileMadePrivate = makeDataFileOwnerOnly(m_services.files.dataFile());
    const QString remark =
        !reload && m_dataFileMadePrivate ? dataFileMadePrivateRemark() : QString();
    (void)m_db->open(m_services.files.dataFile());

    bool boundElsewhere = false;
    if (const ConfigRead config = noteFile().readConfig(); config.row) {
        const std::optional<QString> storedMachineCode = applyConfigRow(*config.row);
        // A new data file may be opened anywhere: its first login binds it.
        boundElsewhere = machineCodeDiffers(storedMachineCode) && m_Pss3 != kInitialPasswordCheck;
    }

    if (m_services.listAfterFirstPaint && !reload && m_projectList->names().isEmpty()) {
        // 100,000 names take longer to read and list than the window takes to show: the
        // locked window shows with its notice, and the names are read on a thread of their
        // own meanwhile. Only reading: that connection keeps no lock file and never writes.
        const QString path = m_services.files.dataFile();
        m_deferredLoad =
            DeferredLoad{std::async(std::launch::async,
                                    [path] {
                                        Connection connection;
                                        OpenOptions options;
                                        options.readOnly = true;
                                        options.withLockFile = false;
                                        if (const DbResult r = connection.open(path, options); !r)
                                            return ProjectNameList{{}, false, r};
                                        return NoteFile(connection).projectNames();
                                    }),
                         m_protected};
        showLoadNotice(boundElsewhere, remark);
        return;
    }
    if (fillProjectList() == ListFill::EndedAtListedName)
        return;
    selectProject(0);
    showLoadNotice(boundElsewhere, remark);
}

void Form1::showLoadNotice(bool boundElsewhere, const QString& remark)
{
    if (boundElsewhere) {
        setSession(m_session, true);
        setEditorText(machineMismatchNotice(now()) + remark);
        return;
    }
    setEditorText(loginNotice(m_Pss3 == kInitialPasswordCheck, now()) + remark);
    hideFile(m_services.files.lockFile());
}

void Form1::finishDeferredLoad()
{
    if (!m_deferredLoad)
        return;
    DeferredLoad load = std::move(*m_deferredLoad);
    m_deferredLoad.reset();
    ProjectNameList names = load.names.get();
    // A file the thread could not read is listed here as any load lists it.
    const ListFill fill = names.status ? listProjectNames(std::move(names)) : fillProjectList();
    if (fill == ListFill::EndedAtListedName) {
        // A list that ends at a repeated name leaves the window as a load that listed the
        // names first leaves it: without the notice, nothing selected.
        setEditorText(QString());
        m_TextDirty = false;
        setSession(m_session, load.protectedBefore);
        return;
    }
    // Selected as the load selects it; the notice shown meanwhile stays as the load leaves it.
    const bool dirty = m_TextDirty;
    selectProject(0);
    m_TextDirty = dirty;
}

NoteFile Form1::noteFile()
{
    if (!m_db)
        m_db = std::make_unique<Connection>();
    return NoteFile(*m_db);
}

Form1::ListFill Form1::fillProjectList()
{
    const QStringList& shown = m_projectList->names();
    QSet<QString> listed;
    if (!shown.isEmpty())
        listed = QSet<QString>(shown.begin(), shown.end());

    // Names only: the notes are never read for the list. A name already listed ends the
    // fill; the names before it stay.
    return listProjectNames(noteFile().projectNames(listed));
}

Form1::ListFill Form1::listProjectNames(ProjectNameList list)
{
    // Added in one step, so a list of 100,000 projects fills at once.
    const bool ended = list.endedAtListedName;
    if (!list.names.isEmpty()) {
        const QSignalBlocker block(m_Combo1);
        m_projectList->appendNames(std::move(list.names));
    }
    return ended ? ListFill::EndedAtListedName : ListFill::Complete;
}

std::optional<QString> Form1::applyConfigRow(const ConfigRow& row)
{
    m_Pss3 = kFallbackPasswordCheck;
    if (row.passwordCheck)
        m_Pss3 = *row.passwordCheck;
    if (row.title)
        setWindowTitle(*row.title);
    applyStoredSize(row.windowGeometry);
    return row.machineCode;
}

void Form1::applyStoredSize(const std::optional<QString>& geometryField)
{
    if (!geometryField)
        return;
    const StoredWindowSize stored = decodeWindowGeometry(*geometryField);
    const std::optional<double> w = stored.widthTwips;
    const std::optional<double> h = stored.heightTwips;
    if ((!w && !h) || isMaximized() || isMinimized())
        return;
    // The stored size is the outer size, frame included, as the resize stores it. Until the
    // window is shown its frame is unknown: the client takes the whole size for now and
    // gives the frame its part once it is known, so the window never grows by a frame.
    const QSize frame = frameGeometry().size() - size();
    const QSize outer(w ? qRound(*w / kTwipsPerPixel) : frameGeometry().width(),
                      h ? qRound(*h / kTwipsPerPixel) : frameGeometry().height());
    const QSize client = outer - frame;
    if (frame.width() == 0 && frame.height() == 0)
        m_pendingOuterSize = outer;
    if (client.isValid() && client != size())
        resize(client);
}

bool Form1::machineCodeDiffers(const std::optional<QString>& storedCode) const
{
    // An unreadable stored code skips the comparison.
    if (!storedCode || !m_services.machine)
        return false;
    return *storedCode != m_services.machine->machineCode();
}

} // namespace talvenor
