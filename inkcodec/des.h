// Single DES (FIPS 46-3) on 8-byte blocks, bytes in order, most significant
// bit first. Table-driven: the S-boxes are merged with the P permutation and
// the key schedule is built from byte tables, so that a whole container
// (about a hundred blocks plus two key schedules) stays cheap.
#ifndef INKCODEC_DES_H
#define INKCODEC_DES_H

#include <cstddef>
#include <cstdint>

namespace inkcodec {

constexpr int kDesBlockSize = 8;
constexpr int kDesKeySize = 8;
constexpr int kDesEncrypt = 1;  // every other direction value decrypts
constexpr int kDesDecrypt = 2;

// The 16 round keys, two words each, laid out for the merged tables.
// Holds key material: wipe it (shared::SecureWipe) when done.
struct DesKeySchedule {
  std::uint32_t round_key[32];
};

// Parity bits of the key are ignored, as the standard does.
void DesSetKey(const unsigned char key[kDesKeySize], DesKeySchedule* schedule);

// ECB over count whole blocks; in and out may be the same buffer. Direction
// kDesEncrypt encrypts, any other value decrypts.
void DesCryptBlocks(const DesKeySchedule& schedule, int direction, const unsigned char* in,
                    unsigned char* out, std::size_t count);

// One block under a raw key. The input block is not changed (out may equal
// in). The key schedule is wiped before return.
void DesBlock(int direction, const unsigned char in[kDesBlockSize],
              const unsigned char key[kDesKeySize], unsigned char out[kDesBlockSize]);

}  // namespace inkcodec

#endif
