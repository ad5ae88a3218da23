// The record text codec: hex formatting and parsing of the grouped stored form, and
// sealing and opening a 30,000-byte note with its code page conversion. Reported by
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

// A note of exactly 30,000 code-page bytes, Chinese and ASCII mixed as notes are.
QString note30000()
{
    const QString line = QStringLiteral(
        "会议纪要：项目进度正常，下周二评审。Meeting at 9:30, bring the laptop.\r\n");
    QString text;
    while (toAnsi(text + line).size() <= 30000)
        text += line;
    text += QString(30000 - toAnsi(text).size(), u'.');
    return text;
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

void BM_SealNote30000(benchmark::State& state)
{
    const QString note = note30000();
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

void BM_OpenNote30000(benchmark::State& state)
{
    const QString note = note30000();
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

} // namespace

BENCHMARK(BM_HexFormat_Grouped);
BENCHMARK(BM_HexParse_Grouped);
BENCHMARK(BM_SealNote30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenNote30000)->Unit(benchmark::kMicrosecond);
