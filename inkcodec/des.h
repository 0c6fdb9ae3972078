// Single DES (FIPS 46-3) on 8-byte blocks, bytes in order, most significant
// bit first. Table-driven: the S-boxes are merged with the P permutation and
// the key schedule is built from byte tables, so that a whole container
// (about a hundred blocks) and a reading of the key table stay cheap.
#ifndef INKCODEC_DES_H
#define INKCODEC_DES_H

#include <cstddef>
#include <cstdint>

namespace inkcodec {

constexpr int32_t kDesBlockSize = 8;
constexpr int32_t kDesKeySize = 8;
constexpr int32_t kDesEncrypt = 1;  // every other direction value decrypts
constexpr int32_t kDesDecrypt = 2;

// The 16 round keys, two words each, laid out for the merged tables.
// Holds key material: wipe it (shared::SecureWipe) when done.
struct DesKeySchedule {
  uint32_t round_key[32];
};

// Parity bits of the key are ignored, as the standard does.
void DesSetKey(const uint8_t key[kDesKeySize], DesKeySchedule* schedule);

// ECB over count whole blocks; in and out may be the same buffer. Direction
// kDesEncrypt encrypts, any other value decrypts.
void DesCryptBlocks(const DesKeySchedule& schedule, int32_t direction, const uint8_t* in,
                    uint8_t* out, int32_t count);

}  // namespace inkcodec

#endif
