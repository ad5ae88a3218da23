// Re-keying every note of a data file in one transaction (see rekey.h). The rows are read
// whole first; each note is then opened and sealed in memory and written back at once.
#include "store/rekey.h"

#include "crypto/record_codec.h"
#include "store/statements.h"

#include <QHash>

namespace talvenor {

namespace {

struct RecordRow
{
    qint64 rowid = 0;
    QString name;
    std::optional<QString> note;
};

} // namespace

RekeyResult ReencryptAllRecords(Connection& connection, const RekeyRequest& request,
                                const RekeyProgress& progress)
{
    RekeyResult result;
    auto engineFailure = [&result](const DbResult& r) {
        result.failure = RekeyResult::Failure::Engine;
        result.error = r.error;
        result.converted = 0;
        result.configRowWritten = false;
        return result;
    };

    // Every note is rewritten: with room for all the changed pages in memory the engine
    // writes each page once at the commit, instead of spilling to the file part way.
    (void)connection.execute(QStringLiteral("PRAGMA cache_size=-262144"));
    struct CacheRestorer
    {
        Connection& connection;
        ~CacheRestorer() { (void)connection.execute(QStringLiteral("PRAGMA cache_size=-32768")); }
    } restoreCache{connection};

    TransactionGuard transaction(connection);
    if (!transaction.began())
        return engineFailure(DbResult::failure(connection.isOpen()
                                                   ? QStringLiteral("the data file is busy")
                                                   : QStringLiteral("the connection is closed")));

    {
        Recordset config;
        if (DbResult r = config.open(selectConfigSql(), connection); !r)
            return engineFailure(r);
        if (!config.isEOF()) {
            if (!request.expectedPasswordCheck.isEmpty() &&
                config.field(2) != request.expectedPasswordCheck) {
                result.failure = RekeyResult::Failure::CheckChanged;
                return result;
            }
            config.close();
            if (DbResult r = connection.execute(
                    updateBindingSql(request.machineCode, request.newPasswordCheck));
                !r)
                return engineFailure(r);
            result.configRowWritten = true;
        }
    }

    std::vector<RecordRow> rows;
    QHash<QString, int> nameCounts;
    {
        Recordset rs;
        if (DbResult r =
                rs.open(QStringLiteral("select rowid, * from [%1]").arg(kRecordTable), connection);
            !r)
            return engineFailure(r);
        for (; !rs.isEOF(); rs.moveNext()) {
            RecordRow row;
            row.rowid = rs.field(0).value_or(QString()).toLongLong();
            row.name = rs.field(1).value_or(QString());
            row.note = rs.field(2);
            ++nameCounts[row.name];
            rows.push_back(std::move(row));
        }
    }

    RecordCodecState codec;
    InitCipherOptions(codec, QString());
    const QString uniqueNameUpdate = updateRecordWithValuesSql();
    for (RecordRow& row : rows) {
        if (progress)
            progress(row.name);
        // A Null or empty note has nothing sealed in it: it stays as it is.
        if (!row.note || row.note->isEmpty()) {
            row.note.reset();
            continue;
        }
        codec.txtPassword = request.oldPassphrase;
        codec.PS_mima = std::move(*row.note);
        row.note.reset();
        // A note the codec cannot open stays in the buffer as stored, and is sealed so.
        DecryptRecordText(codec);
        const QString plain = codec.PS_mima;
        codec.txtPassword = request.newPassphrase;
        EncryptRecordText(codec);
        if (!plain.isEmpty() && codec.PS_mima == plain) {
            // Not sealed: the buffer still holds the plain text, which never goes to disk.
            codec.PS_mima.clear();
            result.failure = RekeyResult::Failure::NoteTooLong;
            result.project = row.name;
            result.converted = 0;
            result.configRowWritten = false;
            return result;
        }
        // E2, its values bound rather than spelled into the statement.
        const QString statement = nameCounts.value(row.name) > 1
                                      ? updateRecordWithValuesSql(row.rowid)
                                      : uniqueNameUpdate;
        const DbResult r = connection.execute(statement, {codec.PS_mima, row.name});
        codec.PS_mima.clear();
        if (!r) {
            result.project = row.name;
            return engineFailure(r);
        }
        ++result.converted;
    }

    if (DbResult r = transaction.commit(); !r)
        return engineFailure(r);
    return result;
}

} // namespace talvenor
