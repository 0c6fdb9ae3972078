// MD5 message digest (RFC 1321): the random-byte generator and HMAC-MD5.
#ifndef AUTHLINK_CRYPTO_MD5_H
#define AUTHLINK_CRYPTO_MD5_H

#include <cstdint>

namespace authlink {

constexpr std::uint32_t kMd5DigestSize = 16;
constexpr std::uint32_t kMd5BlockSize = 64;
constexpr int kMd5Lanes = 4;

struct Md5Context {
  std::uint32_t state[4];  // chaining words A, B, C, D
  std::uint32_t count[2];  // message length in bits, low word first
  unsigned char buffer[kMd5BlockSize];
};

// Loads the initial chaining words and a zero length.
void Md5Init(Md5Context* context);

// Feeds any number of bytes; may be called any number of times.
void Md5Update(Md5Context* context, const unsigned char* data, std::uint32_t length);

// Pads, writes the 16-byte digest and wipes the whole context; Md5Init makes
// it usable again.
void Md5Final(unsigned char digest[kMd5DigestSize], Md5Context* context);

// The digest of one whole message. Messages of up to 55 bytes (the
// generator's 16-byte state) go through a single padded block directly.
// Every copy of the data is wiped.
void Md5Digest(unsigned char digest[kMd5DigestSize], const unsigned char* data,
               std::uint32_t length);

// The digests of count (1 to kMd5Lanes) messages of 16 bytes each, side by
// side: digest i at digests + 16 i of message i at messages + 16 i. The
// same bytes as Md5Digest on each, in about the time of two.
void Md5DigestSixteen(unsigned char* digests, const unsigned char* messages, int count);

// The same, one message after another: the twin of the vector lanes, and
// what Md5DigestSixteen runs where they are off (md5.cpp).
inline void Md5DigestEach(unsigned char* digests, const unsigned char* messages, int count) {
  for (int lane = 0; lane < count; ++lane) Md5Digest(digests + 16 * lane, messages + 16 * lane, 16);
}

}  // namespace authlink

#endif
