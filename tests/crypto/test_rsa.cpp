// RSA PKCS #1 v1.5 public encryption against OpenSSL key pairs: OpenSSL's
// private key must recover our ciphertexts, and our raw operation must
// equal OpenSSL's.
#include "authlink/crypto/rsa.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace authlink {
namespace {

using Bytes = std::vector<unsigned char>;

struct KeyPair {
  std::shared_ptr<EVP_PKEY> owner;  // frees the key at exit
  EVP_PKEY* pkey = nullptr;
  RsaPublicKey record{};
  std::uint32_t k = 0;
};

// One generated key per size for the whole program.
const KeyPair& Key(unsigned bits) {
  static std::map<unsigned, KeyPair> keys;
  auto found = keys.find(bits);
  if (found != keys.end()) return found->second;
  KeyPair pair;
  pair.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  EXPECT_NE(pair.pkey, nullptr);
  pair.owner.reset(pair.pkey, EVP_PKEY_free);
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(pair.pkey, OSSL_PKEY_PARAM_RSA_N, &n), 1);
  EXPECT_EQ(EVP_PKEY_get_bn_param(pair.pkey, OSSL_PKEY_PARAM_RSA_E, &e), 1);
  pair.record.bits = static_cast<std::uint32_t>(BN_num_bits(n));
  EXPECT_EQ(pair.record.bits, bits);
  BN_bn2binpad(n, pair.record.modulus, kMaxModulusBytes);
  BN_bn2binpad(e, pair.record.exponent, kMaxModulusBytes);
  pair.k = (pair.record.bits + 7) / 8;
  BN_free(n);
  BN_free(e);
  return keys.emplace(bits, pair).first->second;
}

// OpenSSL with the private key; padding RSA_PKCS1_PADDING or RSA_NO_PADDING.
Bytes PrivateDecrypt(const KeyPair& key, const Bytes& in, int padding) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey, nullptr);
  EXPECT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, padding), 1);
  Bytes out(key.k);
  std::size_t length = out.size();
  const int ok = EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size());
  EVP_PKEY_CTX_free(ctx);
  if (ok != 1) return Bytes{0xde, 0xad};
  out.resize(length);
  return out;
}

Bytes PublicRaw(const KeyPair& key, const Bytes& in) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey, nullptr);
  EXPECT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING), 1);
  Bytes out(key.k);
  std::size_t length = out.size();
  EXPECT_EQ(EVP_PKEY_encrypt(ctx, out.data(), &length, in.data(), in.size()), 1);
  EVP_PKEY_CTX_free(ctx);
  out.resize(length);
  return out;
}

// The key as the client uses it: prepared once, then encrypted under.
int Block(unsigned char* out, std::uint32_t* length, const unsigned char* in,
          std::uint32_t in_length, const RsaPublicKey& record) {
  RsaPreparedKey prepared;
  RsaPrepareKey(&prepared, &record);
  return RsaPublicBlockPrepared(out, length, in, in_length, &prepared);
}

int EncryptOnce(unsigned char* out, std::uint32_t* length, const unsigned char* in,
                std::uint32_t in_length, const RsaPublicKey& record, RandomState* random) {
  RsaPreparedKey prepared;
  RsaPrepareKey(&prepared, &record);
  return RsaPublicEncryptPrepared(out, length, in, in_length, &prepared, random);
}

class Rsa : public testing::Test {
 protected:
  void SetUp() override {
    RandomInit(&random_);
    Bytes seed(256);
    for (auto& b : seed) b = static_cast<unsigned char>(rng_());
    RandomUpdate(&random_, seed.data(), 256);
  }
  void TearDown() override { RandomFinal(&random_); }

  Bytes RandomBytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(rng_());
    return b;
  }

  // A random integer below the modulus, as k bytes.
  Bytes BelowModulus(const KeyPair& key) {
    Bytes b = RandomBytes(key.k);
    const unsigned char top = key.record.modulus[kMaxModulusBytes - key.k];
    b[0] = static_cast<unsigned char>(rng_() % top);
    return b;
  }

  // Our raw operation on a random integer below the modulus, k bytes out,
  // against OpenSSL's.
  void ExpectRawBlockEqualsOpenSsl(const KeyPair& key) {
    const Bytes in = BelowModulus(key);
    Bytes out(key.k);
    std::uint32_t length = 0;
    ASSERT_EQ(Block(out.data(), &length, in.data(), key.k, key.record), RSA_OK);
    EXPECT_EQ(length, key.k);
    EXPECT_EQ(out, PublicRaw(key, in));
  }

  int Encrypt(const KeyPair& key, const Bytes& message, Bytes* out) {
    out->assign(kMaxModulusBytes, 0xee);
    std::uint32_t length = 0;
    const int rc = EncryptOnce(out->data(), &length, message.data(),
                               static_cast<std::uint32_t>(message.size()), key.record, &random_);
    if (rc == RSA_OK) out->resize(length);
    return rc;
  }

  std::mt19937 rng_{8017};
  RandomState random_{};
};

TEST_F(Rsa, OpenSslRecoversEveryMessageLength) {
  const KeyPair& key = Key(1024);
  for (std::size_t length = 0; length <= key.k - kRsaPaddingOverhead; ++length) {
    SCOPED_TRACE(length);
    const Bytes message = RandomBytes(length);
    Bytes cipher;
    ASSERT_EQ(Encrypt(key, message, &cipher), RSA_OK);
    ASSERT_EQ(cipher.size(), key.k);
    EXPECT_EQ(PrivateDecrypt(key, cipher, RSA_PKCS1_PADDING), message);
    // The block itself: 00 02, non-zero padding, 00, message.
    const Bytes em = PrivateDecrypt(key, cipher, RSA_NO_PADDING);
    ASSERT_EQ(em.size(), key.k);
    EXPECT_EQ(em[0], 0x00);
    EXPECT_EQ(em[1], 0x02);
    const std::size_t separator = key.k - length - 1;
    for (std::size_t i = 2; i < separator; ++i) ASSERT_NE(em[i], 0x00) << i;
    EXPECT_EQ(em[separator], 0x00);
    EXPECT_EQ(Bytes(em.begin() + static_cast<long>(separator) + 1, em.end()), message);
  }
}

TEST_F(Rsa, RefusesTooLongMessagesAndOversizedKeys) {
  const KeyPair& key = Key(1024);
  Bytes cipher;
  EXPECT_EQ(Encrypt(key, RandomBytes(118), &cipher), RSA_ERR_LENGTH);
  EXPECT_EQ(Encrypt(key, RandomBytes(200), &cipher), RSA_ERR_LENGTH);
  RsaPublicKey big = key.record;
  big.bits = 1025;
  std::uint32_t length = 0;
  unsigned char out[kMaxModulusBytes + 8];
  const Bytes message = RandomBytes(16);
  EXPECT_EQ(EncryptOnce(out, &length, message.data(), 16, big, &random_), RSA_ERR_LENGTH);
  const Bytes block = BelowModulus(key);
  EXPECT_EQ(Block(out, &length, block.data(), 128, big), RSA_ERR_LENGTH);
}

TEST_F(Rsa, UnseededGeneratorFailsInsteadOfLooping) {
  RandomState unseeded;
  RandomInit(&unseeded);
  unsigned char out[kMaxModulusBytes];
  std::uint32_t length = 0;
  const Bytes message = RandomBytes(16);
  EXPECT_EQ(EncryptOnce(out, &length, message.data(), 16, Key(1024).record, &unseeded),
            RANDOM_ERR_NEED_SEED);
}

TEST_F(Rsa, RawBlockEqualsOpenSsl) {
  const KeyPair& key = Key(1024);
  for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(ExpectRawBlockEqualsOpenSsl(key)) << i;
  // Small inputs, shorter than k bytes: 0, 1 and 2 stay themselves or grow.
  for (const Bytes& in : {Bytes{0}, Bytes{1}, Bytes{2}, Bytes{}}) {
    Bytes out(key.k);
    std::uint32_t length = 0;
    ASSERT_EQ(Block(out.data(), &length, in.data(),
                             static_cast<std::uint32_t>(in.size()), key.record),
              RSA_OK);
    Bytes padded(key.k, 0);
    std::copy(in.begin(), in.end(), padded.end() - static_cast<long>(in.size()));
    EXPECT_EQ(out, PublicRaw(key, padded));
  }
}

TEST_F(Rsa, ResultsWithLeadingZeroBytesKeepTheirLength) {
  const KeyPair& key = Key(1024);
  for (std::size_t zeros : {1u, 2u, 5u}) {
    // Choose the result, find its preimage with the private key.
    Bytes target = RandomBytes(key.k);
    std::fill(target.begin(), target.begin() + static_cast<long>(zeros), 0);
    target[zeros] |= 0x01;
    const Bytes in = PrivateDecrypt(key, target, RSA_NO_PADDING);
    ASSERT_EQ(in.size(), key.k);
    Bytes out(key.k, 0xee);
    std::uint32_t length = 0;
    ASSERT_EQ(Block(out.data(), &length, in.data(), key.k, key.record), RSA_OK);
    EXPECT_EQ(length, key.k);
    EXPECT_EQ(out, target) << zeros;
  }
}

TEST_F(Rsa, InputNotBelowModulusIsRefused) {
  const KeyPair& key = Key(1024);
  Bytes n(key.record.modulus + kMaxModulusBytes - key.k, key.record.modulus + kMaxModulusBytes);
  unsigned char out[kMaxModulusBytes];
  std::uint32_t length = 12345;
  EXPECT_EQ(Block(out, &length, n.data(), key.k, key.record), RSA_ERR_DATA);
  EXPECT_EQ(length, 12345u);
  // Big-endian add with carry: n's last byte may be 0xff, so a one-byte
  // increment alone would wrap below n.
  auto add = [](Bytes number, int delta) {
    for (std::size_t i = number.size(); i-- > 0 && delta != 0;) {
      int sum = number[i] + delta;
      number[i] = static_cast<unsigned char>(sum & 0xff);
      delta = sum >> 8;  // carry (+1) or borrow (-1), arithmetic shift
    }
    return number;
  };
  EXPECT_EQ(Block(out, &length, add(n, 1).data(), key.k, key.record), RSA_ERR_DATA);
  EXPECT_EQ(Block(out, &length, add(n, -1).data(), key.k, key.record), RSA_OK);
  // (n - 1)^e = n - 1 for an odd e.
  EXPECT_EQ(Bytes(out, out + key.k), add(n, -1));
  EXPECT_EQ(Bytes(out, out + key.k), PublicRaw(key, add(n, -1)));
  // A longer input with a non-zero leading byte is above any 1024-bit modulus.
  Bytes longer(130, 0);
  longer[0] = 1;
  EXPECT_EQ(Block(out, &length, longer.data(), 130, key.record), RSA_ERR_DATA);
}

// The padding is the generator's stream with its zero bytes left out, in
// order, and the generator stands where that stream ends: checked on seeds
// until one stream had a zero byte inside the padding.
TEST_F(Rsa, PaddingIsTheStreamWithoutZeros) {
  const KeyPair& key = Key(1024);
  RsaPreparedKey prepared;
  RsaPrepareKey(&prepared, &key.record);
  bool saw_zero = false;
  for (int round = 0; round < 40 && !(saw_zero && round >= 4); ++round) {
    const Bytes seed = RandomBytes(256);
    RandomState used, stream;
    for (RandomState* r : {&used, &stream}) {
      RandomInit(r);
      RandomUpdate(r, seed.data(), 256);
    }
    const Bytes message = RandomBytes(16);
    const std::size_t padding = key.k - message.size() - 3;
    Bytes expected;
    while (expected.size() < padding) {
      unsigned char byte = 0;
      ASSERT_EQ(RandomGenerate(&byte, 1, &stream), RANDOM_OK);
      if (byte == 0) saw_zero = true;
      if (byte != 0) expected.push_back(byte);
    }
    Bytes cipher(key.k);
    std::uint32_t length = 0;
    ASSERT_EQ(RsaPublicEncryptPrepared(cipher.data(), &length, message.data(), 16, &prepared,
                                       &used),
              RSA_OK);
    const Bytes em = PrivateDecrypt(key, cipher, RSA_NO_PADDING);
    ASSERT_EQ(em.size(), key.k);
    EXPECT_EQ(Bytes(em.begin() + 2, em.begin() + 2 + static_cast<long>(padding)), expected);
    unsigned char next[2][16];
    RandomGenerate(next[0], 16, &used);
    RandomGenerate(next[1], 16, &stream);
    EXPECT_EQ(Bytes(next[0], next[0] + 16), Bytes(next[1], next[1] + 16));
    for (RandomState* r : {&used, &stream}) RandomFinal(r);
  }
  EXPECT_TRUE(saw_zero);
}

// Key records outside RSA proper that the raw operation still takes: an
// even modulus (no Montgomery form; OpenSSL's plain exponentiation is the
// oracle) and the modulus 1, below which only 0 lies.
TEST_F(Rsa, EvenModulusAndModulusOne) {
  RsaPublicKey even = Key(1024).record;
  even.modulus[kMaxModulusBytes - 1] &= 0xfe;
  const Bytes in = BelowModulus(Key(1024));
  unsigned char out[kMaxModulusBytes];
  std::uint32_t length = 0;
  ASSERT_EQ(Block(out, &length, in.data(), 128, even), RSA_OK);
  BIGNUM* n = BN_bin2bn(even.modulus, kMaxModulusBytes, nullptr);
  BIGNUM* e = BN_bin2bn(even.exponent, kMaxModulusBytes, nullptr);
  BIGNUM* m = BN_bin2bn(in.data(), 128, nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  ASSERT_EQ(BN_mod_exp(r, m, e, n, ctx), 1);
  Bytes expected(128);
  BN_bn2binpad(r, expected.data(), 128);
  EXPECT_EQ(Bytes(out, out + 128), expected);
  for (BIGNUM* x : {n, e, m, r}) BN_free(x);
  BN_CTX_free(ctx);

  RsaPublicKey one{};
  one.bits = 1;
  one.modulus[kMaxModulusBytes - 1] = 1;
  one.exponent[kMaxModulusBytes - 1] = 3;
  const unsigned char zero = 0, unit = 1;
  out[0] = 0xee;
  ASSERT_EQ(Block(out, &length, &zero, 1, one), RSA_OK);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(Block(out, &length, &unit, 1, one), RSA_ERR_DATA);
}

TEST_F(Rsa, SmallerKeySizes) {
  for (unsigned bits : {512u, 768u, 1000u}) {
    SCOPED_TRACE(bits);
    const KeyPair& key = Key(bits);
    for (std::uint32_t length : {0u, 1u, key.k - kRsaPaddingOverhead}) {
      const Bytes message = RandomBytes(length);
      Bytes cipher;
      ASSERT_EQ(Encrypt(key, message, &cipher), RSA_OK);
      ASSERT_EQ(cipher.size(), key.k);
      EXPECT_EQ(PrivateDecrypt(key, cipher, RSA_PKCS1_PADDING), message);
    }
    Bytes cipher;
    EXPECT_EQ(Encrypt(key, RandomBytes(key.k - kRsaPaddingOverhead + 1), &cipher), RSA_ERR_LENGTH);
    ExpectRawBlockEqualsOpenSsl(key);
  }
}

}  // namespace
}  // namespace authlink
