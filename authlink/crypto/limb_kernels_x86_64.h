// Montgomery multiplication and squaring of 16-limb (1024-bit) numbers for
// x86-64 processors with the BMI2 and ADX extensions (MULX, ADCX, ADOX).
// Every number of one exponentiation sits at a fixed place of one
// workspace, so that the unrolled kernels address them all from a single
// register and keep an 8-limb window of the running sum in the others.
// A shorter modulus is padded with zero limbs; the caller checks the
// processor first. Their portable twin is MontgomeryRows (limb_kernels.h)
// over 16 limbs.
#ifndef AUTHLINK_CRYPTO_LIMB_KERNELS_X86_64_H
#define AUTHLINK_CRYPTO_LIMB_KERNELS_X86_64_H

#include "authlink/crypto/fast_paths.h"

#if AUTHLINK_X86_64_KERNELS

#include <cstdint>

#include "authlink/crypto/limb_kernels.h"

namespace authlink {

constexpr int kMulxLimbs = 16;

struct MulxWorkspace {
  std::uint64_t x[kMulxLimbs];      // operand and result, below n
  std::uint64_t y[kMulxLimbs];      // the other factor of a product, below n
  std::uint64_t n[kMulxLimbs];      // the odd modulus
  std::uint64_t t[2 * kMulxLimbs];  // the double-length product being reduced
  std::uint64_t n_inverse;          // -n^-1 mod 2^64
  std::uint64_t n_inverse_high;     // the high limb of -n^-1 mod 2^128
  std::uint64_t zero;               // 0: the kernels add it from memory
  std::uint64_t carry;              // a carry between the reduction's halves
};

// The inverses of the odd modulus n that the kernels take, from
// n_inverse = -n^-1 mod 2^64: that one, and the high limb of -n^-1 mod
// 2^128 for the reduction's pairs of rows.
inline void SetMulxInverses(MulxWorkspace* w, const std::uint64_t* n, std::uint64_t n_inverse) {
  w->n_inverse = n_inverse;
  // n^-1 mod 2^128 from n^-1 mod 2^64 by one more Newton step.
  const UInt128 wide = n[0] | static_cast<UInt128>(n[1]) << 64;
  UInt128 inverse = static_cast<std::uint64_t>(0 - n_inverse);
  inverse *= 2 - wide * inverse;
  w->n_inverse_high = static_cast<std::uint64_t>((0 - inverse) >> 64);
}

// True when this processor has MULX, ADCX and ADOX.
bool CpuHasMulxAdx();

// x = x^2 / 2^1024 mod n.
void MontgomerySquareMulx(MulxWorkspace* w);

// x = x y / 2^1024 mod n.
void MontgomeryMultiplyMulx(MulxWorkspace* w);

}  // namespace authlink

#endif
#endif
