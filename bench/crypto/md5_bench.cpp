// MD5 against OpenSSL's MD5(): short texts (the password chains hash 8 to 64 bytes) and
// a 32 KB buffer. Reported by bench/figures/crypto_text.sh.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/md5.h"

#include <openssl/md5.h>

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

// A fixed seed gives every run and both implementations the same bytes.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

const std::vector<uint8_t> kBuffer = randomBytes(32768);

// One iteration digests one text of every length from 8 to 64 bytes.
void BM_Md5Short_Ours(benchmark::State& state)
{
    // One iteration makes 57 digests, one for each length from 8 to 64. Each text starts at offset
    // n in the buffer, so its start moves with its length. No byte count is set, so the time
    // reported is for the whole set.
    for (auto _ : state)
        for (size_t n = 8; n <= 64; ++n)
            benchmark::DoNotOptimize(talvenor::md5Bytes(kBuffer.data() + n, n));
}

void BM_Md5Short_Openssl(benchmark::State& state)
{
    // One digest buffer is reused, and marking it as used keeps the OpenSSL calls from being
    // dropped.
    unsigned char digest[16];
    for (auto _ : state)
        for (size_t n = 8; n <= 64; ++n) {
            MD5(kBuffer.data() + n, n, digest);
            benchmark::DoNotOptimize(digest);
        }
}

void BM_Md5_32K_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(talvenor::md5Bytes(kBuffer.data(), kBuffer.size()));
    // 32,768 bytes per iteration lets the report give a hash rate comparable with OpenSSL's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer.size()));
}

void BM_Md5_32K_Openssl(benchmark::State& state)
{
    unsigned char digest[16];
    for (auto _ : state) {
        MD5(kBuffer.data(), kBuffer.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer.size()));
}

} // namespace

BENCHMARK(BM_Md5Short_Ours);
BENCHMARK(BM_Md5Short_Openssl);
BENCHMARK(BM_Md5_32K_Ours);
BENCHMARK(BM_Md5_32K_Openssl);
