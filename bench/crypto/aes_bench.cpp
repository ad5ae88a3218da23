// Speed of our AES-256 ECB against OpenSSL's on 32 KB buffers: the engine the processor
// picks (AES instructions where it has them) and the portable table engine. The figures
// script runs the reference benchmarks in separate processes, with OPENSSL_ia32cap set
// for OpenSSL's software paths (vector-permute, compact) and unset for its AES-NI path.
#include "crypto/rijndael.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>

namespace {

using talvenor::ByteArray;
using talvenor::cRijndael;

constexpr size_t kBytes = 32 * 1024;

// Fills n bytes from a Mersenne Twister seeded with seed, keeping the low byte of each output, so
// a seed always gives the same bytes. Seed 1 makes the key, 2 the encryption input and 3 the
// decryption input, on our side and OpenSSL's alike.
ByteArray randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    ByteArray out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// One cipher, keyed on its first call with a 256-bit key from seed 1 and using the engine it picks
// by default. It is shared by the default and array benchmarks, so the key schedule is never
// timed.
cRijndael& cipher()
{
    static cRijndael aes = [] {
        cRijndael a;
        a.SetCipherKey(randomBytes(32, 1), 256);
        return a;
    }();
    return aes;
}

void ours_encrypt_32k(benchmark::State& state)
{
    // The label puts the engine's name in the report, so each figure shows which path produced it.
    state.SetLabel(cipher().engineName());
    const ByteArray in = randomBytes(kBytes, 2);
    ByteArray out(kBytes);
    for (auto _ : state) {
        cipher().encryptBlocks(in.data(), out.data(), kBytes);
        // Marking out as used and memory as clobbered keeps the compiler from dropping encryptions
        // whose output is never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Each iteration covers one whole 32 KB buffer, so the report can give bytes per second:
    // iterations × 32,768.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// The portable table engine, as on a processor without AES instructions.
void ours_portable_encrypt_32k(benchmark::State& state)
{
    // A cipher of its own, so switching it to the portable engine leaves the shared cipher
    // untouched.
    cRijndael aes;
    aes.setEngine(cRijndael::Engine::Portable);
    aes.SetCipherKey(randomBytes(32, 1), 256);
    const ByteArray in = randomBytes(kBytes, 2);
    ByteArray out(kBytes);
    for (auto _ : state) {
        aes.encryptBlocks(in.data(), out.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void ours_portable_decrypt_32k(benchmark::State& state)
{
    cRijndael aes;
    aes.setEngine(cRijndael::Engine::Portable);
    aes.SetCipherKey(randomBytes(32, 1), 256);
    const ByteArray in = randomBytes(kBytes, 3);
    ByteArray out(kBytes);
    for (auto _ : state) {
        aes.decryptBlocks(in.data(), out.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void ours_decrypt_32k(benchmark::State& state)
{
    state.SetLabel(cipher().engineName());
    const ByteArray in = randomBytes(kBytes, 3);
    ByteArray out(kBytes);
    for (auto _ : state) {
        cipher().decryptBlocks(in.data(), out.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// The array operations as the record codec calls them: length mark on, output reused.
void ours_array_encrypt_32k(benchmark::State& state)
{
    const ByteArray in = randomBytes(kBytes, 4);
    ByteArray out;
    for (auto _ : state) {
        // Throughput counts only the 32 KB of input, whatever length the sealed output grows to.
        cipher().ArrayEncrypt(in, out, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void ours_array_decrypt_32k(benchmark::State& state)
{
    ByteArray sealed;
    // Sealed once outside the loop from seed-5 bytes, so each iteration times only the opening.
    cipher().ArrayEncrypt(randomBytes(kBytes, 5), sealed, 1);
    ByteArray out;
    for (auto _ : state) {
        cipher().ArrayDecrypt(out, sealed, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// Uses the same key and input seeds as our benchmarks. The context is set up once, outside the
// timing, with padding off so that only whole blocks are processed.
void referenceEcb(benchmark::State& state, bool encrypt)
{
    const ByteArray key = randomBytes(32, 1);
    const ByteArray in = randomBytes(kBytes, encrypt ? 2 : 3);
    // There is room for one block past the input, as EVP_CipherUpdate may need for its output.
    ByteArray out(kBytes + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kBytes));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    // n comes from the last update, which must have written all 32,768 bytes for the figure to
    // count.
    if (n != static_cast<int>(kBytes))
        state.SkipWithError("OpenSSL did not process the whole buffer");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void ref_encrypt_32k(benchmark::State& state)
{
    referenceEcb(state, true);
}
void ref_decrypt_32k(benchmark::State& state)
{
    referenceEcb(state, false);
}

} // namespace

// Google Benchmark runs and reports the benchmarks in the order they are registered here.
BENCHMARK(ours_encrypt_32k);
BENCHMARK(ours_decrypt_32k);
BENCHMARK(ours_portable_encrypt_32k);
BENCHMARK(ours_portable_decrypt_32k);
BENCHMARK(ours_array_encrypt_32k);
BENCHMARK(ours_array_decrypt_32k);
BENCHMARK(ref_encrypt_32k);
BENCHMARK(ref_decrypt_32k);
