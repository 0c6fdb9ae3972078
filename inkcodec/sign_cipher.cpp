#include "inkcodec/sign_cipher.h"

#include <cstdint>

#include <cstring>

#include "shared/hex_text.h"
#include "shared/secure_wipe.h"

namespace inkcodec {
namespace {

// Whole blocks of a length; negative lengths count as 0.
int32_t WholeBlockBytes(int32_t length) { return length > 0 ? length - length % kDesBlockSize : 0; }

}  // namespace

void UnwrapSignKey(const SignKey& key, WorkingKey* working) {
  // The texts were written from checked bytes; were one not, its key would
  // read as zeros rather than as whatever the stack held.
  uint8_t master[kDesKeySize] = {};
  uint8_t wrapped[kDesKeySize] = {};
  uint8_t unwrapped[kDesKeySize];
  shared::ReadHexBytes(key.master_text, master, kDesKeySize);
  shared::ReadHexBytes(key.key_text, wrapped, kDesKeySize);
  DesBlock(kDesDecrypt, wrapped, master, unwrapped);
  DesSetKey(unwrapped, &working->schedule);
  shared::SecureWipe(master, sizeof master);
  shared::SecureWipe(wrapped, sizeof wrapped);
  shared::SecureWipe(unwrapped, sizeof unwrapped);
}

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

namespace {

using WorkingCipher = void (*)(const WorkingKey&, const uint8_t*, int32_t, uint8_t*, int32_t*);

// The cipher under key's working key, which lives only for the call.
void UnderWorkingKey(WorkingCipher cipher, const SignKey& key, const uint8_t* data,
                     int32_t length, uint8_t* out, int32_t* out_length) {
  WorkingKey working;
  UnwrapSignKey(key, &working);
  cipher(working, data, length, out, out_length);
  shared::SecureWipe(&working, sizeof working);
}

}  // namespace

void SignEncrypt(const SignKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length) {
  UnderWorkingKey(&SignEncrypt, key, data, length, out, out_length);
}

void SignDecrypt(const SignKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length) {
  UnderWorkingKey(&SignDecrypt, key, data, length, out, out_length);
}

}  // namespace inkcodec
