// Export and import at scale: a thousand notes of 30 KB exported from a data file to the
// AES-256 archive (each note opened, deflated and encrypted in turn), and a thousand text
// files of 30 KB imported as new projects in one transaction.
#include "crypto/record_codec.h"
#include "exchange/note_export.h"
#include "exchange/text_import.h"
#include "store/database.h"
#include "store/statements.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace talvenor {
namespace {

constexpr int kNotes = 1000;
constexpr int kNoteBytes = 30 * 1024;

// A plain note of about bytes bytes (Chinese and ASCII mixed, varied per seed).
QString plainNote(int bytes, int seed)
{
    QString plain;
    plain.reserve(bytes);
    for (int n = 0; n < bytes;) {
        if (n % 64 < 48) {
            plain += QChar(0x4E00 + (seed * 7 + n) % 2000);
            n += 3; // three bytes in UTF-8
        } else {
            plain += QLatin1Char(char('a' + (seed + n) % 26));
            n += 1;
        }
    }
    return plain;
}

// A new data file at path with projects notes sealed under passphrase.
bool makeDataFile(const QString& path, int projects, const QString& passphrase)
{
    Connection db;
    if (!db.create(path) || !db.executeScript(createSchemaSql()) ||
        !db.execute(QStringLiteral("INSERT INTO [配置文件] VALUES ('10086','g','c','m','t')")))
        return false;
    TransactionGuard t(db);
    for (int i = 0; i < projects; ++i) {
        const std::optional<QString> sealed = sealText(plainNote(kNoteBytes, i), passphrase);
        if (!sealed ||
            !db.execute(insertRecordWithValuesSql(), {QStringLiteral("项目%1").arg(i), *sealed}))
            return false;
    }
    return static_cast<bool>(t.commit());
}

QString benchFolderTemplate()
{
    return QDir::current().filePath(QStringLiteral("exchange_bench-XXXXXX"));
}

void BM_ExportArchive1000Notes30K(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    const QString passphrase = RecordPassphrase(QStringLiteral("bench-pass1"));
    const QString dataFile = dir.filePath(QStringLiteral("dovex.dll"));
    if (!makeDataFile(dataFile, kNotes, passphrase))
        return state.SkipWithError("no data file");
    Connection db;
    if (!db.open(dataFile))
        return state.SkipWithError("cannot open");
    const QString archive = dir.filePath(QStringLiteral("全部记录.zip"));
    for (auto _ : state) {
        DataFileNotes notes(db, passphrase);
        const ExchangeResult r = exportToArchive(notes, archive, QStringLiteral("export-pass7"));
        if (!r.ok || r.count != kNotes)
            return state.SkipWithError("export failed");
    }
    state.counters["archive_bytes"] = double(QFile(archive).size());
}
// The export seals its entries on every core: its CPU time is the whole process's.
BENCHMARK(BM_ExportArchive1000Notes30K)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// The floor under the export: WinZip's AES key derivation (PBKDF2 with HMAC-SHA1, 1,000
// rounds, 66 bytes of key material for AES-256) that every entry needs for its own salt,
// computed a thousand times by OpenSSL, the library the archive library uses for it.
void BM_Reference1000KeyDerivations(benchmark::State& state)
{
    unsigned char salt[16] = {};
    unsigned char key[66];
    for (auto _ : state)
        for (int i = 0; i < kNotes; ++i) {
            salt[0] = static_cast<unsigned char>(i);
            salt[1] = static_cast<unsigned char>(i >> 8);
            PKCS5_PBKDF2_HMAC_SHA1("export-pass7", 12, salt, sizeof salt, 1000, sizeof key, key);
            benchmark::DoNotOptimize(key);
        }
}
BENCHMARK(BM_Reference1000KeyDerivations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Import1000TextFiles30K(benchmark::State& state)
{
    QTemporaryDir dir(benchFolderTemplate());
    const QString passphrase = RecordPassphrase(QStringLiteral("bench-pass1"));
    QStringList files;
    for (int i = 0; i < kNotes; ++i) {
        files << dir.filePath(QStringLiteral("笔记%1.txt").arg(i));
        QFile f(files.back());
        if (!f.open(QIODevice::WriteOnly) || f.write(plainNote(kNoteBytes, i).toUtf8()) < 0)
            return state.SkipWithError("cannot write the text files");
    }
    const QString dataFile = dir.filePath(QStringLiteral("dovex.dll"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(dataFile);
        if (!makeDataFile(dataFile, 0, passphrase))
            return state.SkipWithError("no data file");
        Connection db;
        if (!db.open(dataFile))
            return state.SkipWithError("cannot open");
        state.ResumeTiming();
        const ExchangeResult r = importTextFiles(db, passphrase, files);
        if (!r.ok || r.count != kNotes)
            return state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_Import1000TextFiles30K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace talvenor
