// The search of every project's note for a word that occurs in one of them, on a data file
// of 1,000 projects whose notes hold 30 KB of mixed Chinese and Latin text each, against
// the plain way: read every row, open it through the codec and search the text.
// The file lives in a folder under the current directory, on the disk the program uses.
#include "crypto/cp936.h"
#include "crypto/record_codec.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/note_search.h"
#include "store/statements.h"
#include "support/through_codec.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace talvenor {
namespace {

using fakes::throughCodec;

constexpr int kProjects = 1000;
constexpr int kNoteBytes = 30000; // code-page-936 bytes of each note
constexpr int kWordNote = 637;    // the one note that holds the words searched for

const QString kLatinWord = QStringLiteral("Quokkafisch");
const QString kChineseWord = QStringLiteral("麒麟湾");

// About kNoteBytes of text from words that never form either word searched for.
QString noteText(int seed)
{
    static const char* const words[] = {
        "项目",  "进度",    "会议",   "记录",   "明天",   "客户",    "需求",
        "文档",  "测试",    "版本",   "服务器", "数据库", "备份",    "密码",
        "plan",  "Release", "server", "backup", "notes",  "meeting", "TODO",
        "draft", "2026",    "review", "说明",   "问题",   "解决",    "完成",
    };
    constexpr int wordCount = sizeof(words) / sizeof(words[0]);
    QString text;
    text.reserve(kNoteBytes);
    uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
    int bytes = 0;
    while (bytes < kNoteBytes - 16) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const QString w = QString::fromUtf8(words[x % wordCount]);
        text += w;
        bytes += int(toAnsi(w).size());
        text += (x >> 8) % 9 == 0 ? QStringLiteral("\r\n") : QStringLiteral(" ");
        bytes += 2;
    }
    return text;
}

// The data file, built once per process.
struct SearchFile
{
    QTemporaryDir dir{QDir::current().filePath(QStringLiteral("search_bench-XXXXXX"))};
    QString path;
    QString passphrase = RecordPassphrase(QStringLiteral("secret77"));
    bool ok = false;

    SearchFile()
    {
        if (provisionDataFile(dir.path(), templateDatabaseBytes()) != ProvisionOutcome::Written)
            return;
        path = QDir(dir.path()).filePath(kDataFileName);
        Connection db;
        if (!db.open(path))
            return;
        TransactionGuard t(db);
        for (int i = 0; i < kProjects; ++i) {
            QString text = noteText(i);
            if (i == kWordNote)
                text.insert(text.size() / 2, QStringLiteral(" quokkaFISCH 在麒麟湾 "));
            if (!db.execute(insertRecordSql(QStringLiteral("项目%1").arg(i),
                                            throughCodec(text, passphrase, true))))
                return;
        }
        ok = static_cast<bool>(t.commit());
    }
};

SearchFile& searchFile()
{
    static SearchFile file;
    return file;
}

void searchWith(benchmark::State& state, const QString& word)
{
    SearchFile& file = searchFile();
    if (!file.ok)
        return state.SkipWithError("no data file");
    // A connection of its own as the window opens for a search: read-only, unmapped.
    Connection db;
    if (!db.open(file.path, noteSearchOpenOptions()))
        return state.SkipWithError("cannot open");
    for (auto _ : state) {
        NoteSearchResult r = searchAllNotes(db, file.passphrase, word);
        if (r.hits.size() != 1)
            return state.SkipWithError("the word was not found exactly once");
        clearNoteSearchResult(r);
    }
}

void BM_SearchAllNotes_Latin(benchmark::State& state)
{
    searchWith(state, kLatinWord);
}
// The processor time of the whole process: the search runs on two threads.
BENCHMARK(BM_SearchAllNotes_Latin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_SearchAllNotes_Chinese(benchmark::State& state)
{
    searchWith(state, kChineseWord);
}
BENCHMARK(BM_SearchAllNotes_Chinese)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The plain way: every row read whole, every note opened into a text and searched.
void BM_OpenEveryNoteAndSearch(benchmark::State& state)
{
    SearchFile& file = searchFile();
    if (!file.ok)
        return state.SkipWithError("no data file");
    Connection db;
    if (!db.open(file.path))
        return state.SkipWithError("cannot open");
    for (auto _ : state) {
        Recordset rs;
        if (!rs.open(selectAllRecordsSql(), db))
            return state.SkipWithError("query failed");
        int found = 0;
        for (; !rs.isEOF(); rs.moveNext()) {
            const QString text =
                throughCodec(rs.field(1).value_or(QString()), file.passphrase, false);
            found += text.contains(kLatinWord, Qt::CaseInsensitive) ? 1 : 0;
        }
        if (found != 1)
            return state.SkipWithError("the word was not found exactly once");
    }
}
BENCHMARK(BM_OpenEveryNoteAndSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace talvenor
