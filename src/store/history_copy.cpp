// Reading a day's copy of the data file: a read-only connection, the config row's password
// check and machine binding, the project names and the stored notes.
#include "store/history_copy.h"

#include "crypto/record_codec.h"
#include "store/data_file_check.h"

namespace talvenor {

HistoryCopyState HistoryCopy::open(const QString& path, const QString& machineCode, QString* detail)
{
    close();
    // The schema is looked at first, read-only: a foreign database is never read further.
    // The copy's structure was checked when it was taken; a page that went bad since fails
    // the read that meets it, and the window says so.
    const DataFileCheck look = inspectDataFile(path, false);
    if (detail)
        *detail = look.detail;
    if (!look.sound())
        return HistoryCopyState::NotANoteFile;
    OpenOptions options;
    options.readOnly = true;
    options.withLockFile = false;
    if (const DbResult opened = m_connection.open(path, options); !opened) {
        if (detail)
            *detail = opened.error;
        return HistoryCopyState::NotANoteFile;
    }
    const ConfigRead config = NoteFile(m_connection).readConfig();
    if (!config.row || !config.row->passwordCheck) {
        if (detail)
            *detail = config.status.error;
        close();
        return config.status ? HistoryCopyState::NoConfig : HistoryCopyState::NotANoteFile;
    }
    const QString check = *config.row->passwordCheck;
    // An unreadable stored code skips the comparison, as at the load.
    if (config.row->machineCode && *config.row->machineCode != machineCode &&
        check != kInitialPasswordCheck) {
        close();
        return HistoryCopyState::OtherComputer;
    }
    m_passwordCheck = check;
    return HistoryCopyState::Opened;
}

void HistoryCopy::close()
{
    m_connection.close();
    m_passwordCheck.clear();
}

ProjectNameList HistoryCopy::projectNames()
{
    return NoteFile(m_connection).projectNames();
}

NoteRead HistoryCopy::readNote(const QString& projectName)
{
    return NoteFile(m_connection).readNote(projectName);
}

} // namespace talvenor
