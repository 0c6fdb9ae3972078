// SEED-CBC beside OpenSSL's, and the closing ratio report, shared by
// bench_crypto and bench_seed: the same rounds measured in two programs
// whose code is laid out differently, so that a figure that moves with
// the layout shows as a difference between them.
#ifndef BENCH_SEED_CBC_BENCHMARKS_H
#define BENCH_SEED_CBC_BENCHMARKS_H

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "authlink/crypto/seed.h"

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
// ---- ratio report ------------------------------------------------------

// Keeps the time per iteration of every run for the closing comparison.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        // The fastest repetition: the least disturbed by other work.
        const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
        auto found = seconds_.find(run.benchmark_name());
        if (found == seconds_.end() || t < found->second) seconds_[run.benchmark_name()] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Pair {
    const char* ours;
    const char* peer;
    const char* goal;
  };

  // Ours over OpenSSL as a throughput ratio (OpenSSL's time / ours).
  void PrintRatios(const std::vector<Pair>& pairs) const {
    std::printf("\nratio = OpenSSL time / our time, fastest repetition of each (> 1: ours is faster)\n");
    for (const Pair& p : pairs) {
      const auto ours = seconds_.find(p.ours);
      const auto peer = seconds_.find(p.peer);
      if (ours == seconds_.end() || peer == seconds_.end()) continue;
      std::printf("ratio %-32s %6.2f   goal %s\n", p.ours, peer->second / ours->second, p.goal);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};


// The SEED rows of the closing report.
inline std::vector<RatioReporter::Pair> SeedPairs() {
  return {
      {"BM_SeedCbcEncrypt_Ours/64", "BM_SeedCbcEncrypt_OpenSSL/64", ">= 1.00"},
      {"BM_SeedCbcEncrypt_Ours/2048", "BM_SeedCbcEncrypt_OpenSSL/2048", ">= 1.00"},
      {"BM_SeedCbcEncrypt_Ours/65536", "BM_SeedCbcEncrypt_OpenSSL/65536", ">= 1.00"},
      {"BM_SeedCbcDecrypt_Ours/64", "BM_SeedCbcDecrypt_OpenSSL/64", ">= 1.50"},
      {"BM_SeedCbcDecrypt_Ours/2048", "BM_SeedCbcDecrypt_OpenSSL/2048", "-"},
      {"BM_SeedCbcDecrypt_Ours/65536", "BM_SeedCbcDecrypt_OpenSSL/65536", "-"},
  };
}

// Runs the registered benchmarks (five repetitions unless the command line
// says otherwise; the ratios take the fastest of each) with OpenSSL's
// legacy provider loaded for SEED, then prints the ratios of the pairs.
inline int RunWithRatios(int argc, char** argv, const std::vector<RatioReporter::Pair>& pairs) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (char* a : args) repetitions = repetitions || std::strstr(a, "--benchmark_repetitions") != nullptr;
  static char kRepetitions[] = "--benchmark_repetitions=5";
  if (!repetitions) args.push_back(kRepetitions);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
  if (standard != nullptr) OSSL_PROVIDER_unload(standard);
  return 0;
}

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
  for (const auto& run : kRuns) benchmark::RegisterBenchmark(run.name, run.run)->Arg(64)->Arg(2048)->Arg(65536);
  return true;
}

}  // namespace seed_cbc_benchmarks

#endif
