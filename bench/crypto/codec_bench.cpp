// The record text codec: hex formatting and parsing of the grouped stored form, and
// sealing and opening a 30,000-byte note with its conversion: code-page-936 text, and
// text mixed with characters outside it (four bytes each). Reported by
// bench/figures/crypto_text.sh.
#include "crypto/cp936.h"
#include "crypto/record_codec.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace talvenor;

constexpr qsizetype kHexBytes = 32768;

QByteArray randomBytes(qsizetype n)
{
    std::mt19937 random(7);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

const QByteArray kBytes = randomBytes(kHexBytes);

const uint8_t* data(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// A note of exactly 30,000 note bytes made of line, and dots to fill.
QString noteOf30000Bytes(const QString& line)
{
    QString text;
    while (toNoteBytes(text + line).size() <= 30000)
        text += line;
    text += QString(30000 - toNoteBytes(text).size(), u'.');
    return text;
}

// Chinese and ASCII mixed as notes are: code page 936 only.
QString note30000()
{
    return noteOf30000Bytes(QStringLiteral(
        "会议纪要：项目进度正常，下周二评审。Meeting at 9:30, bring the laptop.\r\n"));
}

// The same with emoji, plane-2 ideographs and letters outside code page 936 (about one
// character in nine takes four bytes).
QString mixedNote30000()
{
    return noteOf30000Bytes(QStringLiteral(
        "会议纪要😀：项目𠀀进度正常，下周二评审🎉。Meeting at 9:30 ❤, bring Ā ḿ café.\r\n"));
}

RecordCodecState codecState()
{
    RecordCodecState state;
    InitCipherOptions(state, QStringLiteral("PC01"));
    state.txtPassword = RecordPassphrase(QStringLiteral("bench pass 1"));
    return state;
}

// Bytes per second counts the binary bytes on both sides (32 KB each).
void BM_HexFormat_Grouped(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HexBlockText(data(kBytes), kBytes.size(), 16));
    state.SetBytesProcessed(int64_t(state.iterations()) * kHexBytes);
}

void BM_HexParse_Grouped(benchmark::State& state)
{
    const QString text = HexBlockText(data(kBytes), kBytes.size(), 16);
    QByteArray out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseHexText(text, out));
        benchmark::DoNotOptimize(out.constData());
    }
    if (out != kBytes)
        state.SkipWithError("parse does not give the bytes back");
    state.SetBytesProcessed(int64_t(state.iterations()) * kHexBytes);
}

void sealNote(benchmark::State& state, const QString& note)
{
    RecordCodecState codec = codecState();
    bool sealed = true;
    for (auto _ : state) {
        codec.PS_mima = note;
        sealed = EncryptRecordText(codec) && sealed;
        benchmark::DoNotOptimize(codec.PS_mima.constData());
    }
    if (!sealed)
        state.SkipWithError("the note was not sealed");
}

void openNote(benchmark::State& state, const QString& note)
{
    RecordCodecState codec = codecState();
    codec.PS_mima = note;
    if (!EncryptRecordText(codec))
        state.SkipWithError("the note was not sealed");
    const QString stored = codec.PS_mima;
    bool opened = true;
    for (auto _ : state) {
        codec.PS_mima = stored;
        opened = DecryptRecordText(codec) && opened;
        benchmark::DoNotOptimize(codec.PS_mima.constData());
    }
    if (!opened || codec.PS_mima != note)
        state.SkipWithError("the note did not open");
}

void BM_SealNote30000(benchmark::State& state)
{
    sealNote(state, note30000());
}

void BM_OpenNote30000(benchmark::State& state)
{
    openNote(state, note30000());
}

void BM_SealMixedNote30000(benchmark::State& state)
{
    sealNote(state, mixedNote30000());
}

void BM_OpenMixedNote30000(benchmark::State& state)
{
    openNote(state, mixedNote30000());
}

} // namespace

BENCHMARK(BM_HexFormat_Grouped);
BENCHMARK(BM_HexParse_Grouped);
BENCHMARK(BM_SealNote30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenNote30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealMixedNote30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenMixedNote30000)->Unit(benchmark::kMicrosecond);
