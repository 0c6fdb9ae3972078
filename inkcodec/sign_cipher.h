// The containers' cipher: single DES in ECB mode under a working key, which
// is a key-table entry unwrapped (DES-decrypted) with the master key when
// the settings are read (sign_settings.cpp).
#ifndef INKCODEC_SIGN_CIPHER_H
#define INKCODEC_SIGN_CIPHER_H

#include <cstdint>

#include "inkcodec/des.h"

namespace inkcodec {

// One entry's working key, unwrapped and scheduled, ready for the cipher.
// Secret: wipe it (shared::SecureWipe) when done.
struct WorkingKey {
  DesKeySchedule schedule;
};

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

}  // namespace inkcodec

#endif
