// The editor's undo history under typing on a 30,000-character note: what ten thousand
// one-character edits cost in memory, and how long one record takes, against keeping
// every state as a whole copy of the text.
#include "ui/main/undo_history.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kNoteChars = 30000;
constexpr int kEdits = 10000;

// A note of mixed Chinese and Latin text with line breaks, as users write them.
QString longNote()
{
    const QString line =
        QStringLiteral("项目记录 note line: 今天的会议内容和待办事项 1234567890\r\n");
    QString s;
    while (s.size() < kNoteChars)
        s += line;
    s.truncate(kNoteChars);
    return s;
}

// The editor's next text: one character typed at the caret, which mostly moves on and
// now and then jumps elsewhere; every tenth edit is a backspace instead.
struct Typist
{
    qsizetype caret = kNoteChars / 2;
    unsigned step = 0;
    QString next(const QString& text)
    {
        ++step;
        if (step % 97 == 0)
            caret = (caret * 7 + 1234) % (text.size() + 1);
        QString t = text; // the editor hands out a fresh text on every change
        t.detach();
        if (step % 10 == 0 && caret > 0) {
            t.remove(--caret, 1);
        } else {
            t.insert(caret++, QChar(u'字' + static_cast<char16_t>(step % 50)));
        }
        return t;
    }
};

// Bytes the allocator has handed out, large blocks (mapped separately) included.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Ten thousand edits recorded; reports the history's own account and the heap growth.
void BM_TenThousandEdits(benchmark::State& state)
{
    for (auto _ : state) {
        const size_t before = heapInUse();
        talvenor::UndoHistory h;
        QString text = longNote();
        Typist typist;
        h.record(text);
        for (int i = 0; i < kEdits; ++i) {
            text = typist.next(text);
            h.record(text);
        }
        text.clear();
        const size_t after = heapInUse();
        state.counters["history_bytes"] = static_cast<double>(h.memoryBytes());
        state.counters["heap_bytes"] = static_cast<double>(after - before);
        state.counters["whole_copy_bytes"] =
            static_cast<double>(kEdits) * kNoteChars * static_cast<double>(sizeof(QChar));
    }
}
BENCHMARK(BM_TenThousandEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

// One record of a one-character edit after a long history; only the record is timed.
void BM_RecordOneEdit(benchmark::State& state)
{
    talvenor::UndoHistory h;
    QString text = longNote();
    Typist typist;
    h.record(text);
    for (auto _ : state) {
        QString next = typist.next(text);
        const auto t0 = std::chrono::steady_clock::now();
        h.record(next);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        text = next;
    }
}
BENCHMARK(BM_RecordOneEdit)->UseManualTime()->Iterations(kEdits)->Unit(benchmark::kMicrosecond);

// The same with every state kept whole, as a deep copy of the text.
void BM_RecordOneEditWholeCopy(benchmark::State& state)
{
    std::vector<QString> states;
    states.reserve(kEdits + 1);
    QString text = longNote();
    Typist typist;
    for (auto _ : state) {
        QString next = typist.next(text);
        const auto t0 = std::chrono::steady_clock::now();
        states.push_back(QString(next.constData(), next.size()));
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        text = next;
        if (states.size() > 2000)
            states.clear(); // keeps the reference run's memory bounded; the copy is what is timed
    }
}
BENCHMARK(BM_RecordOneEditWholeCopy)
    ->UseManualTime()
    ->Iterations(kEdits)
    ->Unit(benchmark::kMicrosecond);

} // namespace
