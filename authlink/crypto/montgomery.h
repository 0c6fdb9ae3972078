// Montgomery arithmetic for odd moduli. The context of a modulus (its
// words, -n^-1 modulo the word base, and R^2 mod n for R = 2^(word bits x
// words)) is computed once and then serves every exponentiation under that
// modulus. It holds only public values.
#ifndef AUTHLINK_CRYPTO_MONTGOMERY_H
#define AUTHLINK_CRYPTO_MONTGOMERY_H

#include <cstdint>

#include "authlink/crypto/big_number.h"

namespace authlink {

#if defined(__SIZEOF_INT128__)
using NativeWord = std::uint64_t;
#else
using NativeWord = Digit;
#endif

// Which row operations a context runs.
constexpr int kKernelPortable = 0;
constexpr int kKernelMulxAdx = 1;  // x86-64 with BMI2 and ADX: 16 limbs

template <typename Word>
struct MontgomeryForm {
  // A number of the arithmetic module (kNumberDigits digits).
  static constexpr int kCapacity =
      static_cast<int>((sizeof(Digit) * kNumberDigits + sizeof(Word) - 1) / sizeof(Word));

  Word n[kCapacity];
  Word r_squared[kCapacity];  // R^2 mod n
  Word n_inverse;             // -n^-1 mod 2^(word bits)
  int words;                  // words of n in use; 0 when n is even or zero
  int kernel;                 // kKernelPortable or kKernelMulxAdx
};

using MontgomeryContext = MontgomeryForm<NativeWord>;

// The fastest kernel this processor runs. Asks the processor, which under
// virtualisation can take microseconds: once per kept context, not per use.
int DetectKernel();

// Prepares the context of n (n_digits digits) for the given kernel. False,
// with words set to 0, for an even or zero modulus.
bool PrepareMontgomery(MontgomeryContext* context, const Digit* n, int n_digits, int kernel);

// a (a_digits digits, the higher ones 0) = b^e mod n for the prepared n and
// b < n given in a_digits digits: a squaring per exponent bit below the top
// one, a multiplication per set bit. a may alias b.
void MontgomeryModExp(Digit* a, const Digit* b, int a_digits, const Digit* e, int e_digits,
                      const MontgomeryContext& context);

}  // namespace authlink

#endif
