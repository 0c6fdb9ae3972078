// HMAC-MD5 (RFC 2104): the reversal journal's tag and key derivation.
#ifndef AUTHLINK_CRYPTO_HMAC_MD5_H
#define AUTHLINK_CRYPTO_HMAC_MD5_H

#include <cstdint>

#include "authlink/crypto/md5.h"

namespace authlink {

constexpr std::uint32_t kHmacMd5Size = kMd5DigestSize;

// The inner hash under way and the outer one already keyed; no copy of the
// key is kept.
struct HmacMd5Context {
  Md5Context inner;
  Md5Context outer;
};

// Keys longer than one MD5 block are hashed first, as the RFC says.
void HmacMd5Init(HmacMd5Context* context, const unsigned char* key, std::uint32_t key_length);
void HmacMd5Update(HmacMd5Context* context, const unsigned char* data, std::uint32_t length);
// Writes the 16-byte tag and wipes the context.
void HmacMd5Final(unsigned char tag[kHmacMd5Size], HmacMd5Context* context);

}  // namespace authlink

#endif
