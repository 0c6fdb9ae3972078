// The container cipher against OpenSSL's DES-ECB on a 1024-byte signature
// (the size of a ZAND payload), side by side in one run.
//
//   SignEncrypt1024            ours: working-key unwrap (a DES decryption and
//                              two key schedules) plus 128 blocks
//   OpenSslDesEcb1024          OpenSSL, key set once, EVP_EncryptUpdate only
//   OpenSslDesEcb1024KeyPerCall OpenSSL with its key set on every call, the
//                              closer match to our per-call work
//
// After the runs a ratio line per OpenSSL variant gives our throughput over
// OpenSSL's (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "inkcodec/sign_cipher.h"

namespace {

constexpr int kSize = 1024;
const unsigned char kKey[8] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x2B, 0xD8, 0x66};

void SignEncrypt1024(benchmark::State& state) {
  inkcodec::SignKey key;
  std::strcpy(key.master_text, "0E329232EA6D0D73");
  std::strcpy(key.key_text, "8A5AE1F81AB8F2DD");
  std::vector<unsigned char> in(kSize, 0x5A), out(kSize);
  int n = 0;
  for (auto _ : state) {
    inkcodec::SignEncrypt(key, in.data(), kSize, out.data(), &n);
    benchmark::DoNotOptimize(out.data());
    in[0] = out[1];
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

EVP_CIPHER* Cipher() {
  static EVP_CIPHER* cipher = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  }();
  return cipher;
}

void OpenSslDesEcb1024(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (Cipher() == nullptr || EVP_EncryptInit_ex(ctx, Cipher(), nullptr, kKey, nullptr) != 1) {
    state.SkipWithError("DES-ECB unavailable (legacy provider)");
    EVP_CIPHER_CTX_free(ctx);
    return;
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<unsigned char> in(kSize, 0x5A), out(kSize + 8);
  int n = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), kSize);
    benchmark::DoNotOptimize(out.data());
    in[0] = out[1];
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * kSize);
}

void OpenSslDesEcb1024KeyPerCall(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (Cipher() == nullptr) {
    state.SkipWithError("DES-ECB unavailable (legacy provider)");
    EVP_CIPHER_CTX_free(ctx);
    return;
  }
  std::vector<unsigned char> in(kSize, 0x5A), out(kSize + 8);
  int n = 0;
  for (auto _ : state) {
    EVP_EncryptInit_ex(ctx, Cipher(), nullptr, kKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), kSize);
    benchmark::DoNotOptimize(out.data());
    in[0] = out[1];
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(SignEncrypt1024);
BENCHMARK(OpenSslDesEcb1024);
BENCHMARK(OpenSslDesEcb1024KeyPerCall);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmarks::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* peer : {"OpenSslDesEcb1024", "OpenSslDesEcb1024KeyPerCall"}) {
    double ratio = 0;  // time per call of the peer over ours: our throughput over theirs
    if (reporter.TimeRatio(peer, "SignEncrypt1024", &ratio)) {
      std::printf("ratio SignEncrypt1024 / %s throughput: %.2f\n", peer, ratio);
    }
  }
  benchmark::Shutdown();
  return 0;
}
