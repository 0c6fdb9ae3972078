// MD5: the RFC 1321 test suite, fed whole and in pieces, and OpenSSL's MD5
// on random data in random pieces.
#include "authlink/crypto/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/hex_vectors.h"

namespace authlink {
namespace {

using test_support::HexLetters;
using test_support::HexText;

// Digest of `data` fed in pieces of `piece` bytes (0: one call).
std::string Md5Hex(const std::string& data, std::size_t piece) {
  Md5Context context;
  Md5Init(&context);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (piece == 0) {
    Md5Update(&context, p, static_cast<std::uint32_t>(data.size()));
  } else {
    for (std::size_t i = 0; i < data.size(); i += piece) {
      const std::size_t n = std::min(piece, data.size() - i);
      Md5Update(&context, p + i, static_cast<std::uint32_t>(n));
    }
  }
  unsigned char digest[kMd5DigestSize];
  Md5Final(digest, &context);
  return HexText(digest, sizeof digest, HexLetters::kLower);
}

TEST(Md5, Rfc1321Suite) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : suite) {
    for (std::size_t piece : {0, 1, 3, 63, 64, 65}) {
      EXPECT_EQ(Md5Hex(c.message, piece), c.digest) << '"' << c.message << "\" piece " << piece;
    }
  }
}

TEST(Md5, OneShotDigestAtTheOneBlockBoundary) {
  // 55 bytes fit one padded block, 56 need two.
  std::mt19937 rng(55);
  for (std::size_t length : {0u, 1u, 16u, 54u, 55u, 56u, 63u, 64u, 65u, 300u}) {
    std::vector<unsigned char> data(length);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    unsigned char ours[kMd5DigestSize], expected[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    Md5Digest(ours, data.data(), static_cast<std::uint32_t>(length));
    ASSERT_EQ(EVP_Digest(data.data(), length, expected, &n, EVP_md5(), nullptr), 1);
    EXPECT_EQ(HexText(ours, 16), HexText(expected, n)) << length;
  }
}

TEST(Md5, FinalWipesTheContextAndInitReusesIt) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char digest[kMd5DigestSize];
  Md5Final(digest, &context);
  const Md5Context zero{};
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
  Md5Init(&context);
  Md5Update(&context, reinterpret_cast<const unsigned char*>("a"), 1);
  Md5Final(digest, &context);
  EXPECT_EQ(HexText(digest, 16, HexLetters::kLower), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, RandomPiecesEqualOpenSsl) {
  std::mt19937 rng(1321);
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = round < 200 ? static_cast<std::size_t>(round) : rng() % 20000;
    std::vector<unsigned char> data(length);
    for (auto& b : data) b = static_cast<unsigned char>(rng());

    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expected_length = 0;
    ASSERT_EQ(EVP_Digest(data.data(), data.size(), expected, &expected_length, EVP_md5(), nullptr),
              1);

    Md5Context context;
    Md5Init(&context);
    std::size_t at = 0;
    while (at < length) {
      const std::size_t n = std::min<std::size_t>(length - at, rng() % 150);
      Md5Update(&context, data.data() + at, static_cast<std::uint32_t>(n));
      at += n;
    }
    unsigned char digest[kMd5DigestSize];
    Md5Final(digest, &context);
    ASSERT_EQ(HexText(digest, 16), HexText(expected, expected_length)) << "length " << length;
  }
}

}  // namespace
}  // namespace authlink
