// Montgomery multiplication t = x y / R mod n as a full product (or square)
// followed by a word-by-word reduction, and the exponentiation built on it.
// Written once over the word type: 32-bit digits everywhere, 64-bit limbs
// where the compiler has a 128-bit product. No step divides.
#include "authlink/crypto/montgomery.h"

#include "authlink/crypto/limb_kernels.h"
#include "authlink/crypto/limb_kernels_x86_64.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// Digits into words (the higher words 0) and back; the digits beyond the
// words are ignored, the digits beyond the number are set to 0.
#if defined(__SIZEOF_INT128__)
void ToWords(std::uint64_t* w, int words, const Digit* d, int digits) {
  for (int j = 0; j < words; ++j) {
    const std::uint64_t low = 2 * j < digits ? d[2 * j] : 0;
    const std::uint64_t high = 2 * j + 1 < digits ? d[2 * j + 1] : 0;
    w[j] = low | high << 32;
  }
}

void FromWords(Digit* d, int digits, const std::uint64_t* w, int words) {
  for (int i = 0; i < digits; ++i) {
    d[i] = i / 2 < words ? static_cast<Digit>(w[i / 2] >> (32 * (i % 2))) : 0;
  }
}
#else
void ToWords(std::uint32_t* w, int words, const Digit* d, int digits) {
  for (int i = 0; i < words; ++i) w[i] = i < digits ? d[i] : 0;
}

void FromWords(Digit* d, int digits, const std::uint32_t* w, int words) {
  for (int i = 0; i < digits; ++i) d[i] = i < words ? w[i] : 0;
}
#endif

// Wipes a word array; the stores stay (see shared::SecureWipe).
template <typename Word>
void WipeWords(Word* a, int words) {
  shared::SecureWipe(a, sizeof(Word) * static_cast<std::size_t>(words));
}

template <typename Word>
struct Workspace {
  Word product[2 * MontgomeryForm<Word>::kCapacity];
};

// t = x y / R mod n for x, y < n with the portable rows; t may alias x or y.
template <typename Word>
void MontgomeryMultiply(Word* t, const Word* x, const Word* y, const MontgomeryForm<Word>& m,
                        Workspace<Word>* work) {
  MontgomeryRows(t, x, y, m, work->product);
}

// What the running value is multiplied by: b R (Montgomery form), b
// itself (the last product, which leaves the Montgomery form with it) or
// 1 (leaving it without).
enum class Factor { kMontgomeryBase, kBase, kOne };

// The running value x of an exponentiation on the portable rows.
template <typename Word>
struct RowEngine {
  static constexpr int kCapacity = MontgomeryForm<Word>::kCapacity;

  RowEngine(const Word* b, const MontgomeryForm<Word>& form) : m(form) {
    for (int i = 0; i < kCapacity; ++i) base[i] = b[i];
  }
  ~RowEngine() {
    WipeWords(x, kCapacity);
    WipeWords(base, kCapacity);
    WipeWords(montgomery_base, kCapacity);
    WipeWords(work.product, 2 * kCapacity);
  }
  void Enter() {  // x = b R
    MontgomeryMultiply(montgomery_base, base, m.r_squared, m, &work);
    for (int i = 0; i < kCapacity; ++i) x[i] = montgomery_base[i];
  }
  void Square() { MontgomeryMultiply(x, x, x, m, &work); }
  void Times(Factor factor) {
    const Word one[kCapacity] = {1};
    const Word* y = factor == Factor::kMontgomeryBase ? montgomery_base
                    : factor == Factor::kBase         ? base
                                                      : one;
    MontgomeryMultiply(x, x, y, m, &work);
  }
  const Word* Result() const { return x; }

  const MontgomeryForm<Word>& m;
  Word x[kCapacity] = {};
  Word base[kCapacity];
  Word montgomery_base[kCapacity] = {};
  Workspace<Word> work;
};

#if AUTHLINK_X86_64_KERNELS
// The same on the MULX kernels' workspace (16 limbs).
struct MulxEngine {
  MulxEngine(const std::uint64_t* b, const MontgomeryContext& m) {
    for (int i = 0; i < kMulxLimbs; ++i) {
      base[i] = b[i];
      w.n[i] = m.n[i];
      w.y[i] = m.r_squared[i];
    }
    SetMulxInverses(&w, m.n, m.n_inverse);
  }
  ~MulxEngine() {
    WipeWords(base, kMulxLimbs);
    WipeWords(montgomery_base, kMulxLimbs);
    shared::SecureWipe(&w, sizeof w);
  }
  void Enter() {
    for (int i = 0; i < kMulxLimbs; ++i) w.x[i] = base[i];
    MontgomeryMultiplyMulx(&w);
    for (int i = 0; i < kMulxLimbs; ++i) montgomery_base[i] = w.x[i];
  }
  void Square() { MontgomerySquareMulx(&w); }
  void Times(Factor factor) {
    for (int i = 0; i < kMulxLimbs; ++i) {
      w.y[i] = factor == Factor::kMontgomeryBase ? montgomery_base[i]
               : factor == Factor::kBase         ? base[i]
                                                 : static_cast<std::uint64_t>(i == 0);
    }
    MontgomeryMultiplyMulx(&w);
  }
  const std::uint64_t* Result() const { return w.x; }

  MulxWorkspace w;
  std::uint64_t base[kMulxLimbs];
  std::uint64_t montgomery_base[kMulxLimbs] = {};
};
#endif

// x = b^e for an exponent whose top set bit is bit top > 0: a squaring
// per bit below the top one, a product per set bit.
template <typename Engine>
void Walk(Engine* engine, const Digit* e, int top) {
  auto bit = [e](int i) { return ((e[i / kDigitBits] >> (i % kDigitBits)) & 1) != 0; };
  engine->Enter();
  for (int i = top - 1; i > 0; --i) {
    engine->Square();
    if (bit(i)) engine->Times(Factor::kMontgomeryBase);
  }
  engine->Square();
  engine->Times(bit(0) ? Factor::kBase : Factor::kOne);
}

template <typename Word>
bool Prepare(MontgomeryForm<Word>* m, const Digit* n, int n_digits, int kernel) {
  constexpr int kBits = kWordBits<Word>;
  m->words = 0;
  m->kernel = kernel;
  const int used = SignificantDigits(n, n_digits);
  if (used == 0 || (n[0] & 1) == 0) return false;
  int words = (used * kDigitBits + kBits - 1) / kBits;
  // The unrolled kernels take 16 limbs: pad with zero limbs, which only
  // makes R larger; beyond 16 limbs the portable rows serve.
#if AUTHLINK_X86_64_KERNELS
  if (kernel == kKernelMulxAdx) {
    if (words <= kMulxLimbs) {
      words = kMulxLimbs;
    } else {
      kernel = kKernelPortable;
    }
  }
#else
  kernel = kKernelPortable;
#endif
  m->kernel = kernel;
  m->words = words;
  ToWords(m->n, MontgomeryForm<Word>::kCapacity, n, used);

  // n^-1 mod 2^w by Newton's iteration: n is its own inverse modulo 8, and
  // each step doubles the correct low bits.
  Word inverse = m->n[0];
  for (int bits = 3; bits < kBits; bits *= 2) inverse *= static_cast<Word>(2 - m->n[0] * inverse);
  m->n_inverse = static_cast<Word>(0 - inverse);

  // R^2 mod n. With w words = t 2^j (t odd), doubling 2^(top bit) up to
  // 2^(w words + t) mod n gives the Montgomery form of 2^t, and j
  // Montgomery squarings turn it into that of 2^(w words) = R, which is
  // R^2 mod n. Only doublings and products: no division.
  const int top_bit = (used - 1) * kDigitBits + static_cast<int>(DigitBitLength(n[used - 1])) - 1;
  int odd = kBits * words;
  int squarings = 0;
  while (odd % 2 == 0) {
    odd /= 2;
    ++squarings;
  }
  Word* v = m->r_squared;
  Word doubled[MontgomeryForm<Word>::kCapacity];
  for (int i = 0; i < MontgomeryForm<Word>::kCapacity; ++i) v[i] = 0;
  // 2^(top bit) is below n but for n = 1, where everything is 0.
  if (top_bit > 0) v[top_bit / kBits] = static_cast<Word>(1) << (top_bit % kBits);
  for (int k = top_bit; k < kBits * words + odd; ++k) {
    Word carry = 0;
    for (int i = 0; i < words; ++i) {
      doubled[i] = static_cast<Word>(v[i] << 1) | carry;
      carry = v[i] >> (kBits - 1);
    }
    SubtractModulusIfAbove(v, doubled, carry, m->n, words);
  }
  Workspace<Word> work;
  for (int k = 0; k < squarings; ++k) MontgomeryMultiply(v, v, v, *m, &work);
  return true;
}

// x = b^e for an exponent whose top set bit is bit top > 0, on one
// engine: a frame of its own per engine, so that a call's stack holds only
// the one it uses.
template <typename Engine, typename Word>
__attribute__((noinline)) void ExponentiateOn(Word* x, const Word* base, const Digit* e, int top,
                                              const MontgomeryForm<Word>& m) {
  Engine engine(base, m);
  Walk(&engine, e, top);
  for (int i = 0; i < m.words; ++i) x[i] = engine.Result()[i];
}

// The same on the context's kernel.
template <typename Word>
void Exponentiate(Word* x, const Word* base, const Digit* e, int top,
                  const MontgomeryForm<Word>& m) {
#if AUTHLINK_X86_64_KERNELS
  if constexpr (sizeof(Word) == 8) {
    if (m.kernel == kKernelMulxAdx) return ExponentiateOn<MulxEngine>(x, base, e, top, m);
  }
#endif
  ExponentiateOn<RowEngine<Word>>(x, base, e, top, m);
}

template <typename Word>
void Power(Digit* a, const Digit* b, int a_digits, const Digit* e, int e_digits,
           const MontgomeryForm<Word>& m) {
  constexpr int kCapacity = MontgomeryForm<Word>::kCapacity;
  const int words = m.words;
  // The base goes into x: the engines copy it before they write x.
  Word x[kCapacity] = {};
  const Word* base = x;
  ToWords(x, words, b, a_digits);
  e_digits = SignificantDigits(e, e_digits);
  if (e_digits == 0) {  // 1 mod n
    bool unit = m.n[0] == 1;
    for (int i = 1; i < words; ++i) unit = unit && m.n[i] == 0;
    for (int i = 1; i < words; ++i) x[i] = 0;
    x[0] = unit ? 0 : 1;
  } else {
    const int top =
        (e_digits - 1) * kDigitBits + static_cast<int>(DigitBitLength(e[e_digits - 1])) - 1;
    if (top != 0) {
      Exponentiate(x, base, e, top, m);
    }
  }
  FromWords(a, a_digits, x, words);
  WipeWords(x, kCapacity);
}

}  // namespace

int DetectKernel() {
#if AUTHLINK_X86_64_KERNELS
  return CpuHasMulxAdx() ? kKernelMulxAdx : kKernelPortable;
#else
  return kKernelPortable;
#endif
}

bool PrepareMontgomery(MontgomeryContext* context, const Digit* n, int n_digits, int kernel) {
  return Prepare(context, n, n_digits, kernel);
}

void MontgomeryModExp(Digit* a, const Digit* b, int a_digits, const Digit* e, int e_digits,
                      const MontgomeryContext& context) {
  Power(a, b, a_digits, e, e_digits, context);
}

}  // namespace authlink
