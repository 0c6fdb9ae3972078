// Crypto toolkit beside OpenSSL: SEED-CBC, MD5 and one RSA-1024 public
// encryption (ours under the key prepared as the client keeps it; OpenSSL's
// EVP call and its bare BN_mod_exp_mont). Each pair runs
// in the same process; the ratio lines at the end compare throughput
// (higher is better for us) or time per call (lower is).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "authlink/crypto/md5.h"
#include "authlink/crypto/rsa.h"
#include "bench/ratio_reporter.h"
#include "bench/seed_cbc_benchmarks.h"

namespace {

using seed_cbc_benchmarks::Bytes;
using seed_cbc_benchmarks::Pattern;

// SEED-CBC first (static initialisers run in order).
[[maybe_unused]] const bool kSeedCbc = seed_cbc_benchmarks::RegisterSeedCbc();

// ---- MD5 --------------------------------------------------------------

void BM_Md5_Ours(benchmark::State& state) {
  const Bytes in = Pattern(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[16];
  for (auto _ : state) {
    authlink::Md5Context context;
    authlink::Md5Init(&context);
    authlink::Md5Update(&context, in.data(), static_cast<std::uint32_t>(in.size()));
    authlink::Md5Final(digest, &context);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Md5_OpenSSL(benchmark::State& state) {
  const Bytes in = Pattern(static_cast<std::size_t>(state.range(0)));
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), in.size());
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}
BENCHMARK(BM_Md5_Ours)->Arg(64)->Arg(65536);
BENCHMARK(BM_Md5_OpenSSL)->Arg(64)->Arg(65536);

// ---- RSA-1024 public encryption ---------------------------------------

EVP_PKEY* RsaKey() {
  static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(1024));
  return key;
}

authlink::RsaPublicKey RsaRecord() {
  authlink::RsaPublicKey record{};
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(RsaKey(), OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(RsaKey(), OSSL_PKEY_PARAM_RSA_E, &e);
  record.bits = static_cast<std::uint32_t>(BN_num_bits(n));
  BN_bn2binpad(n, record.modulus, authlink::kMaxModulusBytes);
  BN_bn2binpad(e, record.exponent, authlink::kMaxModulusBytes);
  BN_free(n);
  BN_free(e);
  return record;
}

// The key's context kept, as the client keeps it with the cached key.
void BM_Rsa1024Encrypt_Ours(benchmark::State& state) {
  const authlink::RsaPublicKey record = RsaRecord();
  authlink::RsaPreparedKey key;
  authlink::RsaPrepareKey(&key, &record);
  authlink::RandomState random;
  authlink::RandomInit(&random);
  const Bytes seed = Pattern(256);
  authlink::RandomUpdate(&random, seed.data(), 256);
  const Bytes message = Pattern(16);
  unsigned char out[authlink::kMaxModulusBytes];
  for (auto _ : state) {
    std::uint32_t length = 0;
    if (authlink::RsaPublicEncryptPrepared(out, &length, message.data(), 16, &key, &random) != 0) {
      state.SkipWithError("encrypt failed");
    }
    benchmark::DoNotOptimize(out);
  }
  authlink::RandomFinal(&random);
}


// OpenSSL's core operation alone: the modular exponentiation with its
// Montgomery context and BN_CTX kept, on a fixed padded-size input.
void BM_Rsa1024ModExpMont_OpenSSL(benchmark::State& state) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(RsaKey(), OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(RsaKey(), OSSL_PKEY_PARAM_RSA_E, &e);
  BN_CTX* ctx = BN_CTX_new();
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  BN_MONT_CTX_set(mont, n, ctx);
  Bytes block = Pattern(128);
  block[0] = 0x00;
  block[1] = 0x02;
  BIGNUM* m = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
  BIGNUM* r = BN_new();
  for (auto _ : state) {
    if (BN_mod_exp_mont(r, m, e, n, ctx, mont) != 1) state.SkipWithError("BN_mod_exp_mont failed");
    benchmark::DoNotOptimize(r);
  }
  BN_free(r);
  BN_free(m);
  BN_MONT_CTX_free(mont);
  BN_CTX_free(ctx);
  BN_free(n);
  BN_free(e);
}

void BM_Rsa1024Encrypt_OpenSSL(benchmark::State& state) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, RsaKey(), nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  const Bytes message = Pattern(16);
  unsigned char out[256];
  for (auto _ : state) {
    std::size_t length = sizeof out;
    if (EVP_PKEY_encrypt(ctx, out, &length, message.data(), message.size()) != 1) {
      state.SkipWithError("encrypt failed");
    }
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_Rsa1024Encrypt_Ours);
BENCHMARK(BM_Rsa1024Encrypt_OpenSSL);
BENCHMARK(BM_Rsa1024ModExpMont_OpenSSL);

// Throughput for SEED and MD5 (the peer's time over ours), time per call for
// RSA (ours over the peer's).
void PrintRatios(const ratio_reporter::RatioReporter& reporter) {
  constexpr ratio_reporter::RatioPair kMd5Pairs[] = {{"BM_Md5_Ours/64", "BM_Md5_OpenSSL/64"},
                                                     {"BM_Md5_Ours/65536", "BM_Md5_OpenSSL/65536"}};
  constexpr ratio_reporter::RatioPair kRsaPairs[] = {
      {"BM_Rsa1024Encrypt_Ours", "BM_Rsa1024Encrypt_OpenSSL"},
      {"BM_Rsa1024Encrypt_Ours", "BM_Rsa1024ModExpMont_OpenSSL"}};
  ratio_reporter::PrintRatios(reporter, seed_cbc_benchmarks::kSeedPairs, true);
  ratio_reporter::PrintRatios(reporter, kMd5Pairs, true);
  ratio_reporter::PrintRatios(reporter, kRsaPairs, false);
}

}  // namespace

int main(int argc, char** argv) {
  return ratio_reporter::RunRatioBenchmarks(argc, argv, ratio_reporter::Repeat::kFive, PrintRatios);
}
