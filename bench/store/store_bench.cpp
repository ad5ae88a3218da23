// The store's costs as the user meets them: one note saved (E2 in its own transaction,
// flushed to disk), a thousand notes re-sealed in one transaction, the compaction at exit
// of a 30 MB data file with its check and rename, provisioning from the template, and the
// password change that re-keys a thousand 30 KB notes.
// Files live in a folder under the current directory, on the disk the program uses.
#include "store/database.h"
#include "store/file_ops.h"
#include "store/rekey.h"
#include "store/statements.h"

#include "crypto/record_codec.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace talvenor {
namespace {

QString benchFolderTemplate()
{
    return QDir::current().filePath(QStringLiteral("store_bench-XXXXXX"));
}

// A note's stored form of about size characters: hex blocks joined by two spaces.
QString storedNote(int size, int seed)
{
    QString note;
    note.reserve(size);
    static const char digits[] = "0123456789ABCDEF";
    uint32_t x = 2463534242u + uint32_t(seed);
    while (note.size() < size) {
        if (note.size() % 34 == 32) {
            note += QStringLiteral("  ");
            continue;
        }
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        note += QLatin1Char(digits[x & 15]);
    }
    note.truncate(size);
    return note;
}

// A data file in folder as a first start writes it, with projects rows added, each with a
// note of noteSize characters.
bool makeDataFile(const QString& folder, int projects, int noteSize)
{
    if (provisionDataFile(folder, templateDatabaseBytes()) != ProvisionOutcome::Written)
        return false;
    Connection db;
    if (!db.open(QDir(folder).filePath(kDataFileName)))
        return false;
    TransactionGuard t(db);
    for (int i = 0; i < projects; ++i)
        if (!db.execute(insertRecordSql(QStringLiteral("项目%1").arg(i), storedNote(noteSize, i))))
            return false;
    return static_cast<bool>(t.commit());
}

constexpr int k64K = 64 * 1024;

void BM_SaveOneNote64K(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    if (!makeDataFile(dir.path(), 100, k64K))
        return state.SkipWithError("no data file");
    Connection db;
    if (!db.open(QDir(dir.path()).filePath(kDataFileName)))
        return state.SkipWithError("cannot open");
    const QString notes[2] = {storedNote(k64K, 1001), storedNote(k64K, 1002)};
    int i = 0;
    for (auto _ : state) {
        // One save as the switch does it: E2 on its own, on disk when it returns.
        // Each row gets the other note on its next visit: an unchanged value writes nothing.
        if (!db.execute(
                updateRecordSql(notes[(i / 100) & 1], QStringLiteral("项目%1").arg(i % 100))))
            return state.SkipWithError("E2 failed");
        ++i;
    }
}
BENCHMARK(BM_SaveOneNote64K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save1000Notes64KInOneTransaction(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    if (!makeDataFile(dir.path(), 1000, k64K))
        return state.SkipWithError("no data file");
    Connection db;
    if (!db.open(QDir(dir.path()).filePath(kDataFileName)))
        return state.SkipWithError("cannot open");
    QStringList names;
    for (int p = 0; p < 1000; ++p)
        names << QStringLiteral("项目%1").arg(p);
    const QString notes[2] = {storedNote(k64K, 2001), storedNote(k64K, 2002)};
    int round = 0;
    for (auto _ : state) {
        TransactionGuard t(db);
        for (const QString& name : names)
            if (!db.execute(updateRecordSql(notes[round & 1], name)))
                return state.SkipWithError("E2 failed");
        if (!t.commit())
            return state.SkipWithError("commit failed");
        ++round;
    }
}
BENCHMARK(BM_Save1000Notes64KInOneTransaction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Compact30MB(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    if (!makeDataFile(dir.path(), 1000, 30 * 1024))
        return state.SkipWithError("no data file");
    FileSet files{dir.path(), dir.path()};
    for (auto _ : state)
        if (!compactDataFile(files))
            return state.SkipWithError("compaction failed");
}
BENCHMARK(BM_Compact30MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference for a save: the file-system work of one rollback journal without the
// engine. A journal is created, written and flushed, its folder flushed, then the data
// file's page is written and flushed and the journal removed: what a durable commit of
// the rollback journal at synchronous=FULL costs this disk, whatever the engine does.
void BM_JournalCycle4K(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray data = folder + "/data";
    const QByteArray journal = folder + "/data-journal";
    const int fd = ::open(data.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || dirFd < 0)
        return state.SkipWithError("cannot create");
    char page[4096] = {};
    int i = 0;
    for (auto _ : state) {
        page[0] = char(i);
        const int j = ::open(journal.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = j >= 0 && ::pwrite(j, page, sizeof page, 0) == sizeof page &&
                  ::fdatasync(j) == 0 && ::fsync(dirFd) == 0 &&
                  ::pwrite(fd, page, sizeof page, off_t(i++ % 16) * 4096) == sizeof page &&
                  ::fdatasync(fd) == 0;
        if (j >= 0)
            ::close(j);
        ok = ok && ::unlink(journal.constData()) == 0;
        if (!ok)
            return state.SkipWithError("write failed");
    }
    ::close(dirFd);
    ::close(fd);
}
BENCHMARK(BM_JournalCycle4K)->Unit(benchmark::kMillisecond)->UseRealTime();

// A data file of projects notes, each a plain text of noteBytes code-page-936 bytes
// (Chinese and ASCII mixed) sealed under passphrase.
bool makeSealedDataFile(const QString& folder, int projects, int noteBytes,
                        const QString& passphrase)
{
    if (provisionDataFile(folder, templateDatabaseBytes()) != ProvisionOutcome::Written)
        return false;
    Connection db;
    if (!db.open(QDir(folder).filePath(kDataFileName)))
        return false;
    TransactionGuard t(db);
    if (!db.execute(QStringLiteral("delete from [中心数据库]")))
        return false;
    for (int i = 0; i < projects; ++i) {
        QString plain;
        plain.reserve(noteBytes);
        for (int bytes = 0; bytes < noteBytes;) {
            if (bytes % 64 < 48) {
                plain += QChar(0x4E00 + (i * 7 + bytes) % 2000); // two bytes each
                bytes += 2;
            } else {
                plain += QLatin1Char(char('a' + bytes % 26));
                bytes += 1;
            }
        }
        RecordCodecState codec;
        InitCipherOptions(codec, QString());
        codec.txtPassword = passphrase;
        codec.PS_mima = plain;
        EncryptRecordText(codec);
        if (codec.PS_mima == plain ||
            !db.execute(insertRecordSql(QStringLiteral("项目%1").arg(i), codec.PS_mima)))
            return false;
    }
    return static_cast<bool>(t.commit());
}

// The password change: a thousand notes of 30 KB opened under the old passphrase, sealed
// under the new one and written back, with the config row, in one commit. The rounds
// alternate between two passphrases so every round converts real notes.
void BM_Reencrypt1000Notes30K(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    const QString passphrases[2] = {RecordPassphrase(QStringLiteral("first-pass1")),
                                    RecordPassphrase(QStringLiteral("second-pass2"))};
    if (!makeSealedDataFile(dir.path(), 1000, 30 * 1024, passphrases[0]))
        return state.SkipWithError("no data file");
    Connection db;
    if (!db.open(QDir(dir.path()).filePath(kDataFileName)))
        return state.SkipWithError("cannot open");
    int round = 0;
    for (auto _ : state) {
        RekeyRequest request;
        request.oldPassphrase = passphrases[round & 1];
        request.newPassphrase = passphrases[(round + 1) & 1];
        request.newPasswordCheck = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        request.machineCode = QStringLiteral("BENCH");
        const RekeyResult result = ReencryptAllRecords(db, request);
        if (!result.ok() || result.converted != 1000)
            return state.SkipWithError("re-keying failed");
        ++round;
    }
}
BENCHMARK(BM_Reencrypt1000Notes30K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_ProvisionFromTemplate(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    const QString dataFile = QDir(dir.path()).filePath(kDataFileName);
    for (auto _ : state) {
        // As the first start does it: the embedded bytes, written, flushed, renamed.
        if (provisionDataFile(dir.path(), templateDatabaseBytes()) != ProvisionOutcome::Written)
            return state.SkipWithError("provisioning failed");
        state.PauseTiming();
        QFile::remove(dataFile);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProvisionFromTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace talvenor
