#include "inkcodec/sign_cipher.h"

#include <cstring>

#include "shared/secure_wipe.h"
#include "inkcodec/des.h"
#include "inkcodec/hex_text.h"

namespace inkcodec {
namespace {

// The table entry is the DES encryption of the working key under the master
// key, so the working key is the entry decrypted with the master key.
void WorkingKeySchedule(const SignKey& key, DesKeySchedule* schedule) {
  unsigned char master[kDesKeySize];
  unsigned char wrapped[kDesKeySize];
  unsigned char working[kDesKeySize];
  HexToBytes(key.master_text, kDesKeySize, master);
  HexToBytes(key.key_text, kDesKeySize, wrapped);
  DesBlock(kDesDecrypt, wrapped, master, working);
  DesSetKey(working, schedule);
  shared::SecureWipe(master, sizeof master);
  shared::SecureWipe(wrapped, sizeof wrapped);
  shared::SecureWipe(working, sizeof working);
}

// Derives the working key into schedule and runs the whole blocks of data;
// returns their length. Negative lengths count as 0.
int CryptWholeBlocks(const SignKey& key, int direction, const unsigned char* data, int length,
                     unsigned char* out, DesKeySchedule* schedule) {
  WorkingKeySchedule(key, schedule);
  const int whole = length > 0 ? length - length % kDesBlockSize : 0;
  DesCryptBlocks(*schedule, direction, data, out, static_cast<unsigned>(whole) / kDesBlockSize);
  return whole;
}

}  // namespace

void SignEncrypt(const SignKey& key, const unsigned char* data, int length, unsigned char* out,
                 int* out_length) {
  DesKeySchedule schedule;
  const int whole = CryptWholeBlocks(key, kDesEncrypt, data, length, out, &schedule);
  *out_length = whole;
  if (length > whole) {
    unsigned char last[kDesBlockSize] = {0};
    std::memcpy(last, data + whole, static_cast<unsigned>(length - whole));
    DesCryptBlocks(schedule, kDesEncrypt, last, out + whole, 1);
    shared::SecureWipe(last, sizeof last);
    *out_length = whole + kDesBlockSize;
  }
  shared::SecureWipe(&schedule, sizeof schedule);
}

void SignDecrypt(const SignKey& key, const unsigned char* data, int length, unsigned char* out,
                 int* out_length) {
  DesKeySchedule schedule;
  *out_length = CryptWholeBlocks(key, kDesDecrypt, data, length, out, &schedule);
  shared::SecureWipe(&schedule, sizeof schedule);
}

}  // namespace inkcodec
