// Crypto toolkit beside OpenSSL: SEED-CBC, MD5 and one RSA-1024 public
// encryption (ours with the key prepared as the client keeps it, and
// without; OpenSSL's EVP call and its bare BN_mod_exp_mont). Each pair runs
// in the same process; the ratio lines at the end compare throughput
// (higher is better for us) or time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "authlink/crypto/md5.h"
#include "authlink/crypto/rsa.h"
#include "authlink/crypto/seed.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + 7);
  return b;
}

const unsigned char kKey[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                '9', '0', '1', '2', '3', '4', '5', '6'};
const unsigned char kIv[16] = {};

// ---- SEED-CBC ---------------------------------------------------------

void OursSeedCbc(benchmark::State& state, bool encrypt) {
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

void OpenSslSeedCbc(benchmark::State& state, bool encrypt) {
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

void BM_SeedCbcEncrypt_Ours(benchmark::State& s) { OursSeedCbc(s, true); }
void BM_SeedCbcEncrypt_OpenSSL(benchmark::State& s) { OpenSslSeedCbc(s, true); }
void BM_SeedCbcDecrypt_Ours(benchmark::State& s) { OursSeedCbc(s, false); }
void BM_SeedCbcDecrypt_OpenSSL(benchmark::State& s) { OpenSslSeedCbc(s, false); }
BENCHMARK(BM_SeedCbcEncrypt_Ours)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(BM_SeedCbcEncrypt_OpenSSL)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(BM_SeedCbcDecrypt_Ours)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(BM_SeedCbcDecrypt_OpenSSL)->Arg(64)->Arg(2048)->Arg(65536);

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
  static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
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

// prepared: the key's context kept, as the client keeps it with the cached
// key; otherwise worked out on every call.
void OursRsa(benchmark::State& state, bool prepared) {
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
    const int result =
        prepared ? authlink::RsaPublicEncryptPrepared(out, &length, message.data(), 16, &key, &random)
                 : authlink::RsaPublicEncrypt(out, &length, message.data(), 16, &record, &random);
    if (result != 0) state.SkipWithError("encrypt failed");
    benchmark::DoNotOptimize(out);
  }
  authlink::RandomFinal(&random);
}

void BM_Rsa1024Encrypt_Ours(benchmark::State& state) { OursRsa(state, true); }
void BM_Rsa1024EncryptUnprepared_Ours(benchmark::State& state) { OursRsa(state, false); }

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
    size_t length = sizeof out;
    if (EVP_PKEY_encrypt(ctx, out, &length, message.data(), message.size()) != 1) {
      state.SkipWithError("encrypt failed");
    }
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_Rsa1024Encrypt_Ours);
BENCHMARK(BM_Rsa1024EncryptUnprepared_Ours);
BENCHMARK(BM_Rsa1024Encrypt_OpenSSL);
BENCHMARK(BM_Rsa1024ModExpMont_OpenSSL);

// ---- ratio report -------------------------------------------------------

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

  // Ours over OpenSSL as a throughput ratio (OpenSSL's time / ours).
  void PrintRatios() const {
    std::printf("\nratio = OpenSSL time / our time, fastest repetition of each (> 1: ours is faster)\n");
    struct Pair {
      const char* ours;
      const char* peer;
      const char* goal;
    };
    const Pair pairs[] = {
        {"BM_SeedCbcEncrypt_Ours/64", "BM_SeedCbcEncrypt_OpenSSL/64", ">= 1.00"},
        {"BM_SeedCbcEncrypt_Ours/2048", "BM_SeedCbcEncrypt_OpenSSL/2048", ">= 1.00"},
        {"BM_SeedCbcEncrypt_Ours/65536", "BM_SeedCbcEncrypt_OpenSSL/65536", ">= 1.00"},
        {"BM_SeedCbcDecrypt_Ours/64", "BM_SeedCbcDecrypt_OpenSSL/64", ">= 1.50"},
        {"BM_SeedCbcDecrypt_Ours/2048", "BM_SeedCbcDecrypt_OpenSSL/2048", "-"},
        {"BM_SeedCbcDecrypt_Ours/65536", "BM_SeedCbcDecrypt_OpenSSL/65536", "-"},
        {"BM_Md5_Ours/64", "BM_Md5_OpenSSL/64", ">= 0.95"},
        {"BM_Md5_Ours/65536", "BM_Md5_OpenSSL/65536", ">= 0.95"},
        {"BM_Rsa1024Encrypt_Ours", "BM_Rsa1024Encrypt_OpenSSL", "- (EVP)"},
        {"BM_Rsa1024Encrypt_Ours", "BM_Rsa1024ModExpMont_OpenSSL", ">= 1.00 (BN_mod_exp_mont)"},
    };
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

}  // namespace

int main(int argc, char** argv) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  // Several repetitions by default; the ratios use the fastest of each.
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
  reporter.PrintRatios();
  benchmark::Shutdown();
  if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
  if (standard != nullptr) OSSL_PROVIDER_unload(standard);
  return 0;
}
