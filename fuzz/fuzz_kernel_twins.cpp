// The fast kernels of x86-64 against their portable twins on the same input;
// any difference traps. Byte 0 picks the kernel, byte 1 a count, and the
// rest is the operands (bytes past the input read as zeros):
//  0  SEED lanes, 2 to 4 of them: 128 bytes of round keys in round order
//     (any words, more than the key schedule makes), then the blocks;
//     RunX86SeedLanes against RunPortableSeedLanes;
//  1, 2  the Montgomery product and square over 16 limbs: n (made odd), x
//     and y (brought below n), 128 big-endian bytes each;
//     MontgomeryMultiplyMulx / MontgomerySquareMulx against MontgomeryRows;
//  3  the exponentiation through each kernel's engine, n and b as above and
//     an exponent of up to 8 bytes, padding n to 16 limbs when it is short;
//  4  MD5 of 1 to 4 messages of 16 bytes: Md5DigestSixteen's lanes against
//     Md5DigestEach.
// The Montgomery cases need MULX and ADX; without them they pass.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "authlink/crypto/big_number.h"
#include "authlink/crypto/limb_kernels.h"
#include "authlink/crypto/limb_kernels_x86_64.h"
#include "authlink/crypto/md5.h"
#include "authlink/crypto/montgomery.h"
#include "authlink/crypto/seed_lanes.h"
#include "fuzz/support/fuzz_support.h"

#if !AUTHLINK_X86_64_KERNELS
#error "fuzz_kernel_twins compares the x86-64 kernels with their twins: build it where they exist"
#endif

namespace {

using authlink::Digit;
using authlink::kMulxLimbs;

// The digits of a 1024-bit modulus.
constexpr int kModulusDigits = authlink::kMaxModulusBits / authlink::kDigitBits;

// The operands in order; what the input lacks is zeros.
class Operands {
 public:
  Operands(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void Take(void* out, std::size_t n) {
    const std::size_t have = at_ < size_ ? (size_ - at_ < n ? size_ - at_ : n) : 0;
    std::memset(out, 0, n);
    if (have > 0) std::memcpy(out, data_ + at_, have);
    at_ += n;
  }
  // A number of 128 big-endian bytes, 32 digits.
  void TakeNumber(Digit* d) {
    unsigned char bytes[authlink::kMaxModulusBytes];
    Take(bytes, sizeof bytes);
    authlink::DecodeNumber(d, authlink::kNumberDigits, bytes, sizeof bytes);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void CompareSeedLanes(Operands* in, int lanes) {
  authlink::SeedLanes fast;
  std::memset(&fast, 0, sizeof fast);
  in->Take(fast.keys, sizeof fast.keys);
  in->Take(fast.blocks, sizeof fast.blocks[0] * static_cast<std::size_t>(lanes));
  fast.ordered = true;
  authlink::SeedLanes portable = fast;
  switch (lanes) {
    case 2:
      authlink::RunX86SeedLanes<2>(&fast);
      authlink::RunPortableSeedLanes<2>(&portable);
      break;
    case 3:
      authlink::RunX86SeedLanes<3>(&fast);
      authlink::RunPortableSeedLanes<3>(&portable);
      break;
    default:
      authlink::RunX86SeedLanes<4>(&fast);
      authlink::RunPortableSeedLanes<4>(&portable);
      break;
  }
  FUZZ_CHECK(std::memcmp(fast.blocks, portable.blocks, sizeof fast.blocks) == 0);
}

// An odd modulus and its context for the MULX kernels: 16 limbs, which the
// rows then take too.
bool TakeModulus(Operands* in, Digit* n, authlink::MontgomeryContext* context) {
  in->TakeNumber(n);
  n[0] |= 1;
  return authlink::PrepareMontgomery(context, n, kModulusDigits, authlink::kKernelMulxAdx) &&
         context->kernel == authlink::kKernelMulxAdx;
}

// A number below n, as 16 limbs.
void TakeBelow(Operands* in, const Digit* n, std::uint64_t* limbs) {
  Digit d[authlink::kNumberDigits];
  in->TakeNumber(d);
  authlink::ModNumber(d, d, kModulusDigits, n, kModulusDigits);
  for (int i = 0; i < kMulxLimbs; ++i) {
    limbs[i] = d[2 * i] | static_cast<std::uint64_t>(d[2 * i + 1]) << 32;
  }
}

void CompareMontgomeryKernels(Operands* in, bool square) {
  Digit n[authlink::kNumberDigits];
  authlink::MontgomeryContext context;
  FUZZ_CHECK(TakeModulus(in, n, &context));
  authlink::MulxWorkspace w;
  std::memset(&w, 0, sizeof w);
  for (int i = 0; i < kMulxLimbs; ++i) w.n[i] = context.n[i];
  authlink::SetMulxInverses(&w, context.n, context.n_inverse);
  TakeBelow(in, n, w.x);
  TakeBelow(in, n, w.y);
  std::uint64_t x[kMulxLimbs], y[kMulxLimbs], product[2 * kMulxLimbs];
  std::memcpy(x, w.x, sizeof x);
  std::memcpy(y, w.y, sizeof y);
  if (square) {
    authlink::MontgomerySquareMulx(&w);
    authlink::MontgomeryRows(x, x, x, context, product);
  } else {
    authlink::MontgomeryMultiplyMulx(&w);
    authlink::MontgomeryRows(x, x, y, context, product);
  }
  FUZZ_CHECK(std::memcmp(w.x, x, sizeof x) == 0);
}

void CompareExponentiation(Operands* in) {
  Digit n[authlink::kNumberDigits];
  authlink::MontgomeryContext fast, portable;
  FUZZ_CHECK(TakeModulus(in, n, &fast));
  FUZZ_CHECK(authlink::PrepareMontgomery(&portable, n, kModulusDigits, authlink::kKernelPortable));
  Digit b[authlink::kNumberDigits];
  in->TakeNumber(b);
  authlink::ModNumber(b, b, kModulusDigits, n, kModulusDigits);
  unsigned char exponent[8];
  in->Take(exponent, sizeof exponent);
  Digit e[2];
  authlink::DecodeNumber(e, 2, exponent, sizeof exponent);
  Digit a_fast[authlink::kNumberDigits], a_portable[authlink::kNumberDigits];
  authlink::MontgomeryModExp(a_fast, b, kModulusDigits, e, 2, fast);
  authlink::MontgomeryModExp(a_portable, b, kModulusDigits, e, 2, portable);
  FUZZ_CHECK(std::memcmp(a_fast, a_portable, sizeof a_fast[0] * kModulusDigits) == 0);
}

void CompareMd5Lanes(Operands* in, int count) {
  unsigned char messages[16 * authlink::kMd5Lanes];
  in->Take(messages, sizeof messages);
  unsigned char fast[16 * authlink::kMd5Lanes] = {}, portable[16 * authlink::kMd5Lanes] = {};
  authlink::Md5DigestSixteen(fast, messages, count);
  authlink::Md5DigestEach(portable, messages, count);
  FUZZ_CHECK(std::memcmp(fast, portable, sizeof fast) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Operands in(data + 2, size - 2);
  const int count = data[1];
  const int kernel = data[0] % 5;
  if (kernel >= 1 && kernel <= 3 && !authlink::CpuHasMulxAdx()) return 0;
  switch (kernel) {
    case 0: CompareSeedLanes(&in, 2 + count % 3); break;
    case 1: CompareMontgomeryKernels(&in, false); break;
    case 2: CompareMontgomeryKernels(&in, true); break;
    case 3: CompareExponentiation(&in); break;
    default: CompareMd5Lanes(&in, 1 + count % authlink::kMd5Lanes); break;
  }
  return 0;
}
