// The codec's two primitives against OpenSSL, side by side in one run: the
// container cipher on a 1024-byte signature (the size of a ZAND payload) and
// base64 decoding of 3 KB.
//
//   SignEncrypt1024            ours: 128 blocks under a working key scheduled
//                              once, as the exports get it from the kept
//                              reading of the settings
//   OpenSslDesEcb1024          OpenSSL under the same key, set once,
//                              EVP_EncryptUpdate only
//   Base64Decode3K             ours, the containers' rules, over the 4096
//                              characters of 3072 random bytes
//   OpenSslDecodeBlock3K       EVP_DecodeBlock of the same text
//
// After the runs a ratio line per pair gives our throughput over
// OpenSSL's (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "shared/secure_wipe.h"
#include "inkcodec/base64.h"
#include "inkcodec/des.h"
#include "inkcodec/sign_cipher.h"

namespace {

constexpr int kSize = 1024;
const unsigned char kKey[8] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x2B, 0xD8, 0x66};

void SignEncrypt1024(benchmark::State& state) {
  inkcodec::WorkingKey key;
  inkcodec::DesSetKey(kKey, &key.schedule);
  // Random blocks: a repeated block is computed once, which would not show
  // the cipher's cost.
  std::vector<unsigned char> in(kSize), out(kSize);
  if (RAND_bytes(in.data(), kSize) != 1) std::abort();
  int n = 0;
  for (auto _ : state) {
    inkcodec::SignEncrypt(key, in.data(), kSize, out.data(), &n);
    benchmark::DoNotOptimize(out.data());
    in[0] = out[1];
  }
  shared::SecureWipe(&key, sizeof key);
  state.SetBytesProcessed(state.iterations() * kSize);
}

EVP_CIPHER* Cipher() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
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

constexpr int kBase64Bytes = 3072;

// The base64 text of 3072 random bytes: 4096 characters, no padding.
const std::string& Base64Text() {
  static const std::string text = [] {
    std::vector<unsigned char> data(kBase64Bytes);
    if (RAND_bytes(data.data(), kBase64Bytes) != 1) std::abort();
    std::vector<unsigned char> encoded(kBase64Bytes / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(encoded.data(), data.data(), kBase64Bytes);
    return std::string(encoded.begin(), encoded.begin() + n);
  }();
  return text;
}

void Base64Decode3K(benchmark::State& state) {
  const std::string& text = Base64Text();
  std::vector<unsigned char> out(4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(inkcodec::Base64Decode(text.c_str(), out.data(), 4096));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void OpenSslDecodeBlock3K(benchmark::State& state) {
  const std::string& text = Base64Text();
  std::vector<unsigned char> out(4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(SignEncrypt1024);
BENCHMARK(OpenSslDesEcb1024);
BENCHMARK(Base64Decode3K);
BENCHMARK(OpenSslDecodeBlock3K);

}  // namespace

int main(int argc, char** argv) {
  const ratio_reporter::RatioPair pairs[] = {{"SignEncrypt1024", "OpenSslDesEcb1024"},
                                             {"Base64Decode3K", "OpenSslDecodeBlock3K"}};
  return ratio_reporter::RunRatioBenchmarks(argc, argv, pairs, true);  // throughput
}
