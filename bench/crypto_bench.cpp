// The media file format against raw AES-256-GCM over the same 64 MiB in one
// call: the chunking (a new nonce and tag every 64 KiB) should cost little,
// so media throughput is expected at 80% of raw or better in both directions.

#include "bench_main.h"

#include "crypto/bytes.h"
#include "crypto/media_crypto.h"
#include "crypto/prim.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

const qsizetype kSize = tazu::bench::sized(qsizetype(64) * 1024 * 1024, qsizetype(1024) * 1024);

const QByteArray &plain() {
    static const QByteArray data = tazu::randomBytes(kSize);
    return data;
}

const QByteArray &key() {
    static const QByteArray data = tazu::randomBytes(32);
    return data;
}

const QByteArray &nonce() {
    static const QByteArray data = tazu::randomBytes(12);
    return data;
}

void finish(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void rawEncrypt(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tazu::Prim::aesGcmSeal(key(), nonce(), plain()));
    }
    finish(state);
}

void rawDecrypt(benchmark::State &state) {
    const QByteArray sealed = tazu::Prim::aesGcmSeal(key(), nonce(), plain());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tazu::Prim::aesGcmOpen(key(), nonce(), sealed));
    }
    finish(state);
}

void mediaEncrypt(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tazu::MediaCrypto::encrypt(plain(), key()));
    }
    finish(state);
}

void mediaDecrypt(benchmark::State &state) {
    const QByteArray file = tazu::MediaCrypto::encrypt(plain(), key());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tazu::MediaCrypto::decrypt(file, key()));
    }
    finish(state);
}

} // namespace

BENCHMARK(rawEncrypt)->Name("raw_aes_gcm_encrypt_64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mediaEncrypt)->Name("media_encrypt_64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rawDecrypt)->Name("raw_aes_gcm_decrypt_64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mediaDecrypt)->Name("media_decrypt_64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    // Keep the 64 MiB outputs in the heap instead of a fresh mapping per
    // call: on virtual machines first-touch page faults of a new mapping cost
    // ten times the cipher itself and would drown what is measured here.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    // The 64 MiB input is drawn before timing starts.
    (void)plain();
    return tazu::bench::runSpecified(argc, argv);
}
