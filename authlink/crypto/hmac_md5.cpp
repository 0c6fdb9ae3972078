#include "authlink/crypto/hmac_md5.h"

#include <cstring>

#include "shared/secure_wipe.h"

namespace authlink {

void HmacMd5Init(HmacMd5Context* context, const unsigned char* key, std::uint32_t key_length) {
  unsigned char pad[kMd5BlockSize] = {};
  if (key_length > kMd5BlockSize) {
    Md5Digest(pad, key, key_length);
  } else if (key_length > 0) {
    std::memcpy(pad, key, key_length);
  }
  for (unsigned char& byte : pad) byte ^= 0x36;
  Md5Init(&context->inner);
  Md5Update(&context->inner, pad, sizeof pad);
  for (unsigned char& byte : pad) byte ^= 0x36 ^ 0x5c;
  Md5Init(&context->outer);
  Md5Update(&context->outer, pad, sizeof pad);
  shared::SecureWipe(pad, sizeof pad);
}

void HmacMd5Update(HmacMd5Context* context, const unsigned char* data, std::uint32_t length) {
  Md5Update(&context->inner, data, length);
}

void HmacMd5Final(unsigned char tag[kHmacMd5Size], HmacMd5Context* context) {
  unsigned char inner[kMd5DigestSize];
  Md5Final(inner, &context->inner);
  Md5Update(&context->outer, inner, sizeof inner);
  Md5Final(tag, &context->outer);
  shared::SecureWipe(inner, sizeof inner);
}

}  // namespace authlink
