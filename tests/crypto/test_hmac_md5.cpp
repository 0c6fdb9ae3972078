// HMAC-MD5: the RFC 2202 cases, fed whole and in pieces, and OpenSSL's
// HMAC-MD5 on random keys around the block size.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "authlink/crypto/hmac_md5.h"
#include "tests/support/hex_vectors.h"

namespace authlink {
namespace {

using Bytes = std::vector<unsigned char>;

using test_support::HexLetters;
using test_support::HexText;

// Parentheses choose the count-and-value constructor; braces would make a vector of two elements.
Bytes Repeat(unsigned char byte, std::size_t n) { return Bytes(n, byte); }
Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// Tag of data fed in pieces of `piece` bytes (0: one call).
std::string Tag(const Bytes& key, const Bytes& data, std::size_t piece) {
  HmacMd5Context context;
  HmacMd5Init(&context, key.data(), static_cast<std::uint32_t>(key.size()));
  // The step is kept at 1 or more, since a zero step would never advance the loop. For empty data
  // the loop does not run at all, and the tag comes from init and final alone.
  const std::size_t step = piece == 0 ? std::max<std::size_t>(data.size(), 1) : piece;
  for (std::size_t i = 0; i < data.size(); i += step) {
    // The last piece is cut to what is left: 50 bytes in pieces of 7 make seven full updates and
    // one of a single byte.
    HmacMd5Update(&context, data.data() + i,
                  static_cast<std::uint32_t>(std::min(step, data.size() - i)));
  }
  unsigned char tag[kHmacMd5Size];
  HmacMd5Final(tag, &context);
  return HexText(tag, sizeof tag, HexLetters::kLower);
}

TEST(HmacMd5, Rfc2202Cases) {
  Bytes counting;
  for (unsigned char b = 1; b <= 25; ++b) counting.push_back(b);
  struct Case {
    Bytes key;
    Bytes data;
    const char* tag;
  };
  // The 80-byte keys are longer than MD5's 64-byte block, so HMAC hashes them first. The
  // truncation case is compared by its full 16-byte tag.
  const Case cases[] = {
      {Repeat(0x0b, 16), Text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {Text("Jefe"), Text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {Repeat(0xaa, 16), Repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
      {counting, Repeat(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
      {Repeat(0x0c, 16), Text("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
      {Repeat(0xaa, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {Repeat(0xaa, 80),
       Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Every split must give the same tag. Only the last case has data longer than 64 bytes, so
    // only there does the piece of 64 make two updates.
    for (std::size_t piece : {0, 1, 7, 64}) {
      EXPECT_EQ(Tag(cases[i].key, cases[i].data, piece), cases[i].tag)
          << "case " << i + 1 << " piece " << piece;
    }
  }
}

TEST(HmacMd5, AgreesWithOpenSsl) {
  std::mt19937 rng(2104);
  // Lengths 63, 64 and 65 surround the point where HMAC starts hashing the key. Length 0 passes
  // the data pointer of an empty vector, which may be null, so HmacMd5Init has to accept that.
  for (std::size_t key_length : {0u, 1u, 16u, 63u, 64u, 65u, 200u}) {
    // 55 bytes is the most that still fits one MD5 block with its padding: 55 + 1 + 8 = 64.
    for (std::size_t data_length : {0u, 1u, 55u, 64u, 1000u}) {
      Bytes key(key_length), data(data_length);
      for (auto& b : key) b = static_cast<unsigned char>(rng());
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      unsigned char expected[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      const unsigned char none = 0;  // OpenSSL refuses a null key even when empty
      ASSERT_NE(HMAC(EVP_md5(), key.empty() ? &none : key.data(), static_cast<int>(key.size()),
                     data.data(), data.size(), expected, &n),
                nullptr);
      // Pieces of 13 do not line up with the 64-byte blocks; 1000 bytes become 76 full pieces and
      // one of 12. Only the n bytes that OpenSSL wrote are turned into hex, not the whole buffer.
      EXPECT_EQ(Tag(key, data, 13), HexText(expected, n, HexLetters::kLower))
          << key_length << "/" << data_length;
    }
  }
}

}  // namespace
}  // namespace authlink
