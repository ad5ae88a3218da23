// The notes an export writes (see note_source.h).
#include "exchange/note_source.h"

#include "crypto/cp936.h"
#include "crypto/record_opener.h"
#include "crypto/wipe.h"
#include "store/statements.h"

#include <QSet>

namespace talvenor {

// Keeps a reference to connection and takes the passphrase into its own member, which the
// destructor wipes.
DataFileNotes::DataFileNotes(Connection& connection, QString passphrase)
    : m_connection(connection), m_passphrase(std::move(passphrase))
{
}

DataFileNotes::~DataFileNotes()
{
    wipeText(m_passphrase);
}

DbResult DataFileNotes::projectNames(QStringList& names)
{
    names.clear();
    // Cleared together with names so that names[i] and m_rowids[i] always describe the same row;
    // noteText finds its row through that index.
    m_rowids.clear();
    QSet<QString> seen;
    // The names only: no note is read here.
    const QString query =
        QStringLiteral("select rowid, [任务列表] from [%1] order by rowid").arg(kRecordTable);
    DbResult r = m_connection.forEachRow(query, [&](const auto& row) {
        // A row with a Null rowid or a Null name is skipped, not treated as an error.
        if (row.size() < 2 || !row[0] || !row[1])
            return true;
        QString name = QString::fromUtf8(*row[1]);
        // Rows come in rowid order, so of several rows with one name only the one with the lowest
        // rowid is listed.
        if (seen.contains(name))
            return true;
        seen.insert(name);
        m_rowids.push_back(QByteArray(row[0]->data(), row[0]->size()).toLongLong());
        names.push_back(std::move(name));
        return true;
    });
    // On failure both lists are emptied, so noteText then fails for every index instead of reading
    // a partial list.
    if (!r) {
        names.clear();
        m_rowids.clear();
    }
    return r;
}

DbResult DataFileNotes::noteText(int index, QString& text)
{
    // Wiped first, so the previous note's plain text is gone even when this call fails.
    wipeText(text);
    if (index < 0 || size_t(index) >= m_rowids.size())
        return DbResult::failure(DbFailure::Other, QStringLiteral("no such project"));
    // The rowid is a number the engine gave: nothing of a user's text enters the query.
    const QString query = QStringLiteral("select [记录] from [%1] where rowid = %2")
                              .arg(kRecordTable)
                              .arg(m_rowids[size_t(index)]);
    RecordOpener opener(m_passphrase);
    QByteArray plain;
    bool found = false;
    DbResult r = m_connection.forEachRow(query, [&](const auto& row) {
        found = true;
        const QByteArrayView stored = !row.empty() && row[0] ? *row[0] : QByteArrayView();
        // The row still counts as found and text stays empty, so an empty note exports as an empty
        // file.
        if (stored.isEmpty())
            return false; // an empty or Null note
        if (opener.open(stored, plain))
            text = fromNoteBytes(plain);
        else
            text = QString::fromUtf8(stored); // what the editor shows for it
        return false;
    });
    wipeByteArray(plain);
    // The row was deleted after projectNames listed it.
    if (r && !found)
        r = DbResult::failure(DbFailure::Other, QStringLiteral("the project's row is gone"));
    if (!r)
        wipeText(text);
    return r;
}

MemoryNotes::MemoryNotes(std::vector<std::pair<QString, QString>> notes) : m_notes(std::move(notes))
{
}

DbResult MemoryNotes::projectNames(QStringList& names)
{
    names.clear();
    for (const auto& note : m_notes)
        names.push_back(note.first);
    return DbResult::success();
}

DbResult MemoryNotes::noteText(int index, QString& text)
{
    // A MemoryNotes needs no projectNames call first: the index goes straight into m_notes.
    if (index < 0 || size_t(index) >= m_notes.size())
        return DbResult::failure(DbFailure::Other, QStringLiteral("no such project"));
    text = m_notes[size_t(index)].second;
    return DbResult::success();
}

} // namespace talvenor
