// SEED-CBC beside OpenSSL's, and the rows of the closing ratio report, shared
// by bench_crypto and bench_seed: the same rounds measured in two programs
// whose code is laid out differently, so that a figure that moves with
// the layout shows as a difference between them.
#ifndef BENCH_SEED_CBC_BENCHMARKS_H
#define BENCH_SEED_CBC_BENCHMARKS_H

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "authlink/crypto/seed.h"
#include "bench/ratio_reporter.h"

namespace seed_cbc_benchmarks {

using Bytes = std::vector<unsigned char>;

inline Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + 7);
  return b;
}

const unsigned char kKey[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                '9', '0', '1', '2', '3', '4', '5', '6'};
const unsigned char kIv[16] = {};

// ---- SEED-CBC ---------------------------------------------------------

inline void OursSeedCbc(benchmark::State& state, bool encrypt) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Bytes in = Pattern(size);
  Bytes out(size + 16);
  if (!encrypt) {  // a valid ciphertext to decrypt
    Bytes plain = Pattern(size - 16);
    authlink::SeedAlgInfo info;
    authlink::SetSeedAlgInfo(authlink::kSeedModeCbc, authlink::kSeedPaddingPkcs, kIv, &info);
    authlink::SEED_KeySchedule(kKey, 16, &info);
    authlink::SEED_EncInit(&info);
    std::uint32_t n = 0, m = 0;
    authlink::SEED_EncUpdate(&info, plain.data(), static_cast<std::uint32_t>(plain.size()),
                             in.data(), &n);
    authlink::SEED_EncFinal(&info, in.data() + n, &m);
  }
  for (auto _ : state) {
    authlink::SeedAlgInfo info;
    authlink::SetSeedAlgInfo(authlink::kSeedModeCbc, authlink::kSeedPaddingPkcs, kIv, &info);
    authlink::SEED_KeySchedule(kKey, 16, &info);
    std::uint32_t n = 0, m = 0;
    if (encrypt) {
      authlink::SEED_EncInit(&info);
      authlink::SEED_EncUpdate(&info, in.data(), static_cast<std::uint32_t>(size), out.data(), &n);
      authlink::SEED_EncFinal(&info, out.data() + n, &m);
    } else {
      authlink::SEED_DecInit(&info);
      authlink::SEED_DecUpdate(&info, in.data(), static_cast<std::uint32_t>(size), out.data(), &n);
      if (authlink::SEED_DecFinal(&info, out.data() + n, &m) != 0) state.SkipWithError("bad");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

inline void OpenSslSeedCbc(benchmark::State& state, bool encrypt) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("no SEED-CBC in OpenSSL");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes in = Pattern(size);
  Bytes out(size + 32);
  if (!encrypt) {
    Bytes plain = Pattern(size - 16);
    int n = 0, m = 0;
    EVP_EncryptInit_ex2(ctx, cipher, kKey, kIv, nullptr);
    EVP_EncryptUpdate(ctx, in.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, in.data() + n, &m);
  }
  for (auto _ : state) {
    int n = 0, m = 0;
    if (encrypt) {
      EVP_EncryptInit_ex2(ctx, cipher, kKey, kIv, nullptr);
      EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(size));
      EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    } else {
      EVP_DecryptInit_ex2(ctx, cipher, kKey, kIv, nullptr);
      EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(size));
      if (EVP_DecryptFinal_ex(ctx, out.data() + n, &m) != 1) state.SkipWithError("bad");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

inline void BM_SeedCbcEncrypt_Ours(benchmark::State& s) { OursSeedCbc(s, true); }
inline void BM_SeedCbcEncrypt_OpenSSL(benchmark::State& s) { OpenSslSeedCbc(s, true); }
inline void BM_SeedCbcDecrypt_Ours(benchmark::State& s) { OursSeedCbc(s, false); }
inline void BM_SeedCbcDecrypt_OpenSSL(benchmark::State& s) { OpenSslSeedCbc(s, false); }

// The SEED rows of the closing report: throughput, ours against OpenSSL's.
constexpr ratio_reporter::RatioPair kSeedPairs[] = {
    {"BM_SeedCbcEncrypt_Ours/64", "BM_SeedCbcEncrypt_OpenSSL/64"},
    {"BM_SeedCbcEncrypt_Ours/2048", "BM_SeedCbcEncrypt_OpenSSL/2048"},
    {"BM_SeedCbcEncrypt_Ours/65536", "BM_SeedCbcEncrypt_OpenSSL/65536"},
    {"BM_SeedCbcDecrypt_Ours/64", "BM_SeedCbcDecrypt_OpenSSL/64"},
    {"BM_SeedCbcDecrypt_Ours/2048", "BM_SeedCbcDecrypt_OpenSSL/2048"},
    {"BM_SeedCbcDecrypt_Ours/65536", "BM_SeedCbcDecrypt_OpenSSL/65536"},
};

// Registers the SEED-CBC benchmarks under their names; a program calls it
// from a namespace-scope initialiser placed where they are to run.
inline bool RegisterSeedCbc() {
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } kRuns[] = {{"BM_SeedCbcEncrypt_Ours", BM_SeedCbcEncrypt_Ours},
               {"BM_SeedCbcEncrypt_OpenSSL", BM_SeedCbcEncrypt_OpenSSL},
               {"BM_SeedCbcDecrypt_Ours", BM_SeedCbcDecrypt_Ours},
               {"BM_SeedCbcDecrypt_OpenSSL", BM_SeedCbcDecrypt_OpenSSL}};
  for (const auto& run : kRuns) {
    benchmark::RegisterBenchmark(run.name, run.run)->Arg(64)->Arg(2048)->Arg(65536);
  }
  return true;
}

}  // namespace seed_cbc_benchmarks

#endif
