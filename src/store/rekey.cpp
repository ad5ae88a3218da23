// Re-keying every note of a data file in one transaction (see rekey.h). The rows are read
// whole first; each note is then opened and sealed in memory, on a converter thread, and
// written back by the caller's thread as soon as it is sealed.
#include "store/rekey.h"

#include "crypto/record_codec.h"
#include "store/statements.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace talvenor {

namespace {

enum class RowState { Stored, Unchanged, Sealed, NotSealed };

struct RecordRow
{
    qint64 rowid = 0;
    QString name;
    std::optional<QString> note; // as stored, then as sealed under the new passphrase
    RowState state = RowState::Stored;
};

// How many rows the converter may run ahead of the writer.
constexpr size_t kConvertAhead = 8;

// Converts rows in order on a thread of its own: each stored note opened under the old
// passphrase and sealed under the new one, in place. The writer waits for a row with
// waitFor and hands it back with done; destroying the pipeline stops the converter and
// waits for it, so no row is touched after that.
class ConversionPipeline
{
public:
    ConversionPipeline(std::vector<RecordRow>& rows, const RekeyRequest& request)
        : m_rows(rows), m_request(request), m_thread([this] { run(); })
    {
    }
    ~ConversionPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ConversionPipeline(const ConversionPipeline&) = delete;
    ConversionPipeline& operator=(const ConversionPipeline&) = delete;

    // Returns once row index has been converted (or found to need no conversion).
    void waitFor(size_t index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_converted > index; });
    }
    // Row index has been written: the converter may go on.
    void done(size_t index)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_written = index + 1;
        }
        m_changed.notify_all();
    }

private:
    void run()
    {
        RecordCodecState codec;
        InitCipherOptions(codec, QString());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || i < m_written + kConvertAhead; });
                if (m_stop)
                    return;
            }
            RecordRow& row = m_rows[i];
            convert(codec, row);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_converted = i + 1;
            }
            m_changed.notify_all();
            if (row.state == RowState::NotSealed)
                return; // the writer stops there
        }
    }

    void convert(RecordCodecState& codec, RecordRow& row) const
    {
        // A Null or empty note has nothing sealed in it: it stays as it is.
        if (!row.note || row.note->isEmpty()) {
            row.note.reset();
            row.state = RowState::Unchanged;
            return;
        }
        codec.txtPassword = m_request.oldPassphrase;
        codec.PS_mima = std::move(*row.note);
        row.note.reset();
        // A note the codec cannot open stays in the buffer as stored, and is sealed so.
        (void)DecryptRecordText(codec);
        codec.txtPassword = m_request.newPassphrase;
        if (!EncryptRecordText(codec)) {
            // Not sealed (too long): the buffer holds the plain text, which is dropped here.
            codec.PS_mima.clear();
            row.state = RowState::NotSealed;
            return;
        }
        row.note = std::move(codec.PS_mima);
        codec.PS_mima.clear();
        row.state = RowState::Sealed;
    }

    std::vector<RecordRow>& m_rows;
    const RekeyRequest& m_request;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_converted = 0; // rows [0, m_converted) are converted
    size_t m_written = 0;   // rows [0, m_written) are written
    bool m_stop = false;
    std::thread m_thread; // last: it starts once everything above is set
};

} // namespace

RekeyResult ReencryptAllRecords(Connection& connection, const RekeyRequest& request,
                                const RekeyProgress& progress)
{
    RekeyResult result;
    auto engineFailure = [&result](const DbResult& r) {
        result.failure = RekeyResult::Failure::Engine;
        result.error = r.error;
        result.errorKind = r.kind;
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
        return engineFailure(
            connection.isOpen()
                ? DbResult::failure(DbFailure::Busy, QStringLiteral("the data file is busy"))
                : DbResult::failure(DbFailure::Closed, QStringLiteral("the connection is closed")));

    {
        Recordset config;
        if (DbResult r = config.open(selectConfigSql(), connection); !r)
            return engineFailure(r);
        // Without the config row the new check could not be stored, and the notes would be
        // sealed under a key no stored check asks for: refused like a changed check.
        if (config.isEOF() || (!request.expectedPasswordCheck.isEmpty() &&
                               config.field(2) != request.expectedPasswordCheck)) {
            result.failure = RekeyResult::Failure::CheckChanged;
            return result;
        }
        config.close();
        if (DbResult r =
                connection.execute(updateBindingSql(request.machineCode, request.newPasswordCheck));
            !r)
            return engineFailure(r);
        // A statement that succeeds without changing the row (a trigger that ignores it)
        // would leave the old check over notes sealed under the new key.
        if (connection.changes() != 1)
            return engineFailure(DbResult::failure(
                DbFailure::Constraint, QStringLiteral("the config row was not changed (%1 rows)")
                                           .arg(connection.changes())));
        result.configRowWritten = true;
    }

    std::vector<RecordRow> rows;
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
            rows.push_back(std::move(row));
        }
    }

    // The notes are opened and sealed on a second thread while this one writes the rows
    // already converted: the cipher and the engine work side by side. The converter runs
    // at most kConvertAhead rows ahead, so only a few sealed notes wait in memory.
    ConversionPipeline pipeline(rows, request);
    for (size_t i = 0; i < rows.size(); ++i) {
        RecordRow& row = rows[i];
        pipeline.waitFor(i);
        if (progress)
            progress(row.name);
        if (row.state == RowState::Unchanged) {
            pipeline.done(i);
            continue;
        }
        if (row.state == RowState::NotSealed) {
            // The note was not sealed; it never goes to disk, and nothing else does.
            result.failure = RekeyResult::Failure::NoteTooLong;
            result.project = row.name;
            result.converted = 0;
            result.configRowWritten = false;
            return result;
        }
        // E2 by the row itself: rows that share a name, and a row without one, are each
        // given their own note. Exactly this one row must change; anything else (a trigger
        // that ignores the update, a row gone) would leave a note under the old key.
        DbResult r = connection.execute(updateRecordByRowidSql(row.rowid), {*row.note});
        row.note.reset();
        pipeline.done(i);
        if (r && connection.changes() != 1)
            r = DbResult::failure(DbFailure::Constraint,
                                  QStringLiteral("the note's row was not changed (%1 rows)")
                                      .arg(connection.changes()));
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
