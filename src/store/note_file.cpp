// The operations of the note data file (see note_file.h): each one looks up, then writes,
// inside one transaction, with every value bound to the statement's parameters.
#include "store/note_file.h"

#include "crypto/scrambler.h"
#include "store/statements.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace talvenor {

namespace {

// The one transaction of a write: begun here unless the caller's is open already, rolled
// back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(Connection& connection) : m_connection(connection)
    {
        if (connection.isOpen() && !connection.inTransaction()) {
            m_began = connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
            m_own = m_began.ok;
        }
    }
    ~WriteTransaction()
    {
        if (m_own && !m_committed)
            (void)m_connection.execute(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Success when the transaction is open (or the caller's is): otherwise why not.
    const DbResult& began() const { return m_began; }
    DbResult commit()
    {
        if (!m_own)
            return DbResult::success();
        DbResult r = m_connection.execute(QStringLiteral("COMMIT"));
        m_committed = r.ok;
        return r;
    }

private:
    Connection& m_connection;
    DbResult m_began = DbResult::success();
    bool m_own = false;
    bool m_committed = false;
};

// The rowid of the first row the lookup query finds with value, or nullopt for none.
DbResult lookUpRowid(Connection& connection, const QString& query, const QString& value,
                     std::optional<qint64>& rowid)
{
    rowid.reset();
    Recordset rs;
    DbResult r = rs.open(query, connection, {value});
    if (!r)
        return r;
    if (!rs.isEOF()) {
        bool isNumber = false;
        const qint64 id = rs.field(0).value_or(QString()).toLongLong(&isNumber);
        if (!isNumber)
            return DbResult::failure(DbFailure::Corrupt, QStringLiteral("a row without a rowid"));
        rowid = id;
    }
    return DbResult::success();
}

WriteResult failed(DbResult why)
{
    return {WriteOutcome::Failed, std::move(why)};
}

// Stored-format constant: the separator of the parts of a WindowGeometry.
const QString kGeometrySeparator = QStringLiteral("●");

// The largest side a stored size may give, in twips; anything larger is no real window.
constexpr double kLargestSideTwips = 1000000;

} // namespace

QString encodeWindowGeometry(double widthTwips, double heightTwips, const QString& computerNameText)
{
    return ScrambleText(QString::number(qRound64(widthTwips)) + kGeometrySeparator +
                        QString::number(qRound64(heightTwips)) + kGeometrySeparator +
                        computerNameText);
}

StoredWindowSize decodeWindowGeometry(const QString& windowGeometry)
{
    const QStringList parts = UnscrambleText(windowGeometry).split(kGeometrySeparator);
    auto side = [&parts](int index) -> std::optional<double> {
        if (index >= parts.size())
            return std::nullopt;
        bool isNumber = false;
        const double value = parts[index].trimmed().toDouble(&isNumber);
        if (!isNumber || !(value > 0) || value > kLargestSideTwips)
            return std::nullopt;
        return value;
    };
    return {side(0), side(1)};
}

NoteFile::NoteFile(Connection& connection) : m_connection(connection) {}

ConfigRead NoteFile::readConfig()
{
    ConfigRead result;
    Recordset rs;
    result.status = rs.open(selectConfigSql(), m_connection);
    if (!result.status || rs.isEOF())
        return result;
    // Fields by position, in the stored column order.
    result.row = ConfigRow{rs.field(1), rs.field(2), rs.field(3), rs.field(4)};
    return result;
}

WriteResult NoteFile::updateConfigField(const QString& statement, const QString& value)
{
    WriteTransaction transaction(m_connection);
    if (!transaction.began())
        return failed(transaction.began());
    std::optional<qint64> row;
    if (DbResult r = lookUpRowid(m_connection, selectConfigRowidWithValuesSql(), kConfigKey, row);
        !r)
        return failed(std::move(r));
    if (!row)
        return {WriteOutcome::NoRow, DbResult::success()};
    if (DbResult r = m_connection.execute(statement, {value, kConfigKey}); !r)
        return failed(std::move(r));
    if (DbResult r = transaction.commit(); !r)
        return failed(std::move(r));
    return {WriteOutcome::Written, DbResult::success()};
}

WriteResult NoteFile::storeTitle(const QString& title)
{
    return updateConfigField(updateTitleWithValuesSql(), title);
}

WriteResult NoteFile::storeWindowGeometry(const QString& windowGeometry)
{
    return updateConfigField(updateGeometryWithValuesSql(), windowGeometry);
}

namespace {

// The project list read from the project-name index alone: for 100,000 projects of 1 KB
// notes a few megabytes instead of every page of a quarter-gigabyte table, and no hash of
// the names either. In the index the rows of one name stand together, ordered by rowid,
// so the first row in table order that repeats a name is the second row of its group:
// the list ends before the earliest of those. The names are then put in table order by
// their rowids. nullopt when the file has no such index, or the read fails part way:
// the caller reads the table instead.
std::optional<ProjectNameList> projectNamesFromIndex(Connection& connection,
                                                     const QSet<QString>& alreadyListed)
{
    struct Row
    {
        qint64 rowid;
        QString name;
    };
    std::vector<Row> rows;
    qint64 end = std::numeric_limits<qint64>::max(); // the first repeated row, in table order
    std::string previous;                            // reused: no allocation per name
    bool havePrevious = false;
    const DbResult r = connection.forEachIdAndText(
        selectProjectNamesFromIndexSql(), [&](qint64 rowid, std::optional<QByteArrayView> name) {
            if (!name)
                return true; // a Null name cannot be listed
            if (havePrevious &&
                *name == QByteArrayView(previous.data(), qsizetype(previous.size()))) {
                end = std::min(end, rowid);
                return true;
            }
            previous.assign(name->data(), size_t(name->size()));
            havePrevious = true;
            rows.push_back({rowid, QString::fromUtf8(*name)});
            if (!alreadyListed.isEmpty() && alreadyListed.contains(rows.back().name))
                end = std::min(end, rowid);
            return true;
        });
    if (!r)
        return std::nullopt;
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    ProjectNameList result;
    result.status = DbResult::success();
    result.names.reserve(qsizetype(rows.size()));
    for (Row& row : rows) {
        if (row.rowid >= end)
            break;
        result.names.append(std::move(row.name));
    }
    result.endedAtListedName = end != std::numeric_limits<qint64>::max();
    return result;
}

} // namespace

ProjectNameList NoteFile::projectNames(const QSet<QString>& alreadyListed)
{
    if (std::optional<ProjectNameList> fromIndex =
            projectNamesFromIndex(m_connection, alreadyListed))
        return std::move(*fromIndex);
    ProjectNameList result;
    // The rows the engine can give in table order, up to the first it cannot: a file
    // damaged part way still lists the projects before the damage.
    Recordset rs;
    // Only the names are read: the notes are listed by the query but never fetched.
    result.status = rs.open(selectAllRecordsSql(), m_connection);
    if (!result.status)
        return result;
    QSet<QString> listed = alreadyListed;
    for (; !rs.isEOF(); rs.moveNext()) {
        const std::optional<QString> name = rs.field(0);
        if (!name)
            continue; // a Null name cannot be listed
        if (listed.contains(*name)) {
            result.endedAtListedName = true;
            break;
        }
        listed.insert(*name);
        result.names << *name;
    }
    return result;
}

NoteRead NoteFile::readNote(const QString& projectName)
{
    NoteRead result;
    Recordset rs;
    result.status = rs.open(selectRecordWithValuesSql(), m_connection, {projectName});
    if (!result.status || rs.isEOF())
        return result;
    result.found = true;
    // A Null note is an empty note: never the text of whatever was read before.
    result.storedNote = rs.field(1).value_or(QString());
    return result;
}

WriteResult NoteFile::saveNote(const QString& projectName, const QString& storageCipherText)
{
    WriteTransaction transaction(m_connection);
    if (!transaction.began())
        return failed(transaction.began());
    std::optional<qint64> row;
    if (DbResult r = lookUpRowid(m_connection, selectRecordRowidWithValuesSql(), projectName, row);
        !r)
        return failed(std::move(r));
    // A save never creates a row, so a deleted project stays deleted.
    if (!row)
        return {WriteOutcome::NoRow, DbResult::success()};
    // Only the row the lookup found: another row of the same name keeps its own note.
    if (DbResult r =
            m_connection.execute(updateRecordWithValuesSql(*row), {storageCipherText, projectName});
        !r)
        return failed(std::move(r));
    if (DbResult r = transaction.commit(); !r)
        return failed(std::move(r));
    return {WriteOutcome::Written, DbResult::success()};
}

AddResult NoteFile::addProject(const QString& projectName, const QString& sealedFirstNote)
{
    WriteTransaction transaction(m_connection);
    if (!transaction.began())
        return {AddOutcome::Failed, transaction.began()};
    std::optional<qint64> row;
    if (DbResult r = lookUpRowid(m_connection, selectRecordRowidWithValuesSql(), projectName, row);
        !r)
        return {AddOutcome::Failed, std::move(r)};
    if (row)
        return {AddOutcome::AlreadyThere, DbResult::success()};
    if (DbResult r =
            m_connection.execute(insertRecordWithValuesSql(), {projectName, sealedFirstNote});
        !r)
        return {AddOutcome::Failed, std::move(r)};
    if (DbResult r = transaction.commit(); !r)
        return {AddOutcome::Failed, std::move(r)};
    return {AddOutcome::Added, DbResult::success()};
}

WriteResult NoteFile::deleteProject(const QString& projectName)
{
    WriteTransaction transaction(m_connection);
    if (!transaction.began())
        return failed(transaction.began());
    std::optional<qint64> row;
    if (DbResult r = lookUpRowid(m_connection, selectRecordRowidWithValuesSql(), projectName, row);
        !r)
        return failed(std::move(r));
    if (!row)
        return {WriteOutcome::NoRow, DbResult::success()};
    // Every row of the name goes: a second one left behind would bring the project back at
    // the next start.
    if (DbResult r = m_connection.execute(deleteRecordWithValuesSql(), {projectName}); !r)
        return failed(std::move(r));
    if (DbResult r = transaction.commit(); !r)
        return failed(std::move(r));
    return {WriteOutcome::Written, DbResult::success()};
}

DbResult NoteFile::ensureProjectNameIndex()
{
    return m_connection.execute(createProjectNameIndexSql());
}

WriteResult saveNoteInFile(const QString& dataFilePath, const QString& projectName,
                           const QString& storageCipherText)
{
    Connection connection;
    if (DbResult opened = connection.open(dataFilePath); !opened)
        return failed(std::move(opened));
    return NoteFile(connection).saveNote(projectName, storageCipherText);
}

} // namespace talvenor
