#include "inkcodec/sign_cipher.h"

#include <cstdint>

#include <cstring>

#include "shared/secure_wipe.h"

namespace inkcodec {
namespace {

// Whole blocks of a length; negative lengths count as 0.
int32_t WholeBlockBytes(int32_t length) { return length > 0 ? length - length % kDesBlockSize : 0; }

}  // namespace

void SignEncrypt(const WorkingKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length) {
  const int32_t whole = WholeBlockBytes(length);
  DesCryptBlocks(key.schedule, kDesEncrypt, data, out, whole / kDesBlockSize);
  *out_length = whole;
  if (length > whole) {
    uint8_t last[kDesBlockSize] = {0};
    std::memcpy(last, data + whole, static_cast<std::size_t>(length - whole));
    DesCryptBlocks(key.schedule, kDesEncrypt, last, out + whole, 1);
    shared::SecureWipe(last, sizeof last);
    *out_length = whole + kDesBlockSize;
  }
}

void SignDecrypt(const WorkingKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length) {
  const int32_t whole = WholeBlockBytes(length);
  DesCryptBlocks(key.schedule, kDesDecrypt, data, out, whole / kDesBlockSize);
  *out_length = whole;
}

}  // namespace inkcodec
