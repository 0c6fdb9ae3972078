// The containers' cipher: single DES in ECB mode under a working key, which
// is a key-table entry unwrapped (DES-decrypted) with the master key.
#ifndef INKCODEC_SIGN_CIPHER_H
#define INKCODEC_SIGN_CIPHER_H

#include <cstdint>

#include "inkcodec/des.h"

namespace inkcodec {

constexpr int32_t kKeyDigits = 16;                // one key as hexadecimal text
constexpr int32_t kKeyTextSize = kKeyDigits + 1;  // with its zero terminator

// The two key texts of one entry: the master key and the key-table entry
// (wrapped), each 16 upper-case hexadecimal digits. Secret: wipe it
// (shared::SecureWipe) when done.
struct SignKey {
  char master_text[kKeyTextSize];
  char key_text[kKeyTextSize];
};

// One entry's working key, unwrapped and scheduled, ready for the cipher.
// Secret: wipe it (shared::SecureWipe) when done.
struct WorkingKey {
  DesKeySchedule schedule;
};

// The working key of key's entry: the entry's 8 bytes DES-decrypted under
// the master key. Every intermediate is wiped.
void UnwrapSignKey(const SignKey& key, WorkingKey* working);

// Encrypts length bytes (0 or more; a negative length counts as 0) of data
// into out, block by block; a last partial block is completed with zero bytes.
// *out_length = length rounded up to a multiple of 8; out needs that room.
// out may equal data.
void SignEncrypt(const WorkingKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length);

// Decrypts the whole 8-byte blocks of data into out (a trailing partial block
// is ignored); *out_length = length rounded down to a multiple of 8. No
// padding is removed. out may equal data.
void SignDecrypt(const WorkingKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length);

// The same from the key texts, unwrapped for this one call (and wiped).
void SignEncrypt(const SignKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length);
void SignDecrypt(const SignKey& key, const uint8_t* data, int32_t length, uint8_t* out,
                 int32_t* out_length);

}  // namespace inkcodec

#endif
