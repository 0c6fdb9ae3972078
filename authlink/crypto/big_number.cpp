// Multi-precision natural numbers in 32-bit digits, least significant
// first. Sized for 1024-bit moduli; temporaries are fixed arrays that are
// wiped before return because they hold message and key material.
#include "authlink/crypto/big_number.h"

#include "shared/secure_wipe.h"

namespace authlink {

void DecodeNumber(Digit* a, int digits, const unsigned char* bytes, std::uint32_t length) {
  std::uint32_t j = length;
  int i = 0;
  for (; i < digits && j >= 4; ++i, j -= 4) {  // whole digits
    a[i] = static_cast<Digit>(bytes[j - 4]) << 24 | static_cast<Digit>(bytes[j - 3]) << 16 |
           static_cast<Digit>(bytes[j - 2]) << 8 | bytes[j - 1];
  }
  for (; i < digits && j > 0; ++i) {  // a short top digit
    Digit t = 0;
    for (unsigned u = 0; j > 0 && u < 32; u += 8) t |= static_cast<Digit>(bytes[--j]) << u;
    a[i] = t;
  }
  for (; i < digits; ++i) a[i] = 0;
}

void EncodeNumber(unsigned char* bytes, std::uint32_t length, const Digit* a, int digits) {
  std::uint32_t j = length;
  for (int i = 0; i < digits && j > 0; ++i) {
    const Digit t = a[i];
    for (unsigned u = 0; j > 0 && u < 32; u += 8) bytes[--j] = static_cast<unsigned char>(t >> u);
  }
  while (j > 0) bytes[--j] = 0;
}

void AssignNumber(Digit* a, const Digit* b, int digits) {
  for (int i = 0; i < digits; ++i) a[i] = b[i];
}

void AssignZero(Digit* a, int digits) {
  for (int i = 0; i < digits; ++i) a[i] = 0;
}

int CompareNumbers(const Digit* b, const Digit* c, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    if (b[i] > c[i]) return 1;
    if (b[i] < c[i]) return -1;
  }
  return 0;
}

Digit SubtractNumbers(Digit* a, const Digit* b, const Digit* c, int digits) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < digits; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(b[i]) - c[i] - borrow;
    a[i] = static_cast<Digit>(t);
    borrow = (t >> 32) & 1;
  }
  return static_cast<Digit>(borrow);
}

Digit AddDigitMultiple(Digit* a, const Digit* b, Digit c, const Digit* d, int digits) {
  if (c == 0) {
    AssignNumber(a, b, digits);
    return 0;
  }
  std::uint64_t carry = 0;
  for (int i = 0; i < digits; ++i) {
    // At most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1: never overflows.
    const std::uint64_t t = MultiplyDigits(c, d[i]) + b[i] + carry;
    a[i] = static_cast<Digit>(t);
    carry = t >> 32;
  }
  return static_cast<Digit>(carry);
}

Digit SubtractDigitMultiple(Digit* a, const Digit* b, Digit c, const Digit* d, int digits) {
  if (c == 0) {
    AssignNumber(a, b, digits);
    return 0;
  }
  std::uint64_t borrow = 0;
  for (int i = 0; i < digits; ++i) {
    const std::uint64_t product = MultiplyDigits(c, d[i]) + borrow;
    const Digit low = static_cast<Digit>(product);
    const Digit r = b[i] - low;
    borrow = (product >> 32) + (r > b[i] ? 1 : 0);
    a[i] = r;
  }
  return static_cast<Digit>(borrow);
}

void MultiplyNumbers(Digit* a, const Digit* b, const Digit* c, int digits) {
  Digit t[kWideDigits];
  AssignZero(t, 2 * digits);
  const int bDigits = SignificantDigits(b, digits);
  const int cDigits = SignificantDigits(c, digits);
  for (int i = 0; i < bDigits; ++i) {
    t[i + cDigits] += AddDigitMultiple(&t[i], &t[i], b[i], c, cDigits);
  }
  AssignNumber(a, t, 2 * digits);
  shared::SecureWipe(t, sizeof t);
}

Digit ShiftLeftNumber(Digit* a, const Digit* b, unsigned bits, int digits) {
  if (bits >= kDigitBits) return 0;
  if (bits == 0) {
    AssignNumber(a, b, digits);
    return 0;
  }
  Digit carry = 0;
  for (int i = 0; i < digits; ++i) {
    const Digit t = b[i];
    a[i] = (t << bits) | carry;
    carry = t >> (kDigitBits - bits);
  }
  return carry;
}

Digit ShiftRightNumber(Digit* a, const Digit* b, unsigned bits, int digits) {
  if (bits >= kDigitBits) return 0;
  if (bits == 0) {
    AssignNumber(a, b, digits);
    return 0;
  }
  Digit carry = 0;
  for (int i = digits - 1; i >= 0; --i) {
    const Digit t = b[i];
    a[i] = (t >> bits) | carry;
    carry = t << (kDigitBits - bits);
  }
  return carry;
}

void DivideNumbers(Digit* quotient, Digit* remainder, const Digit* dividend, int dividendDigits,
                   const Digit* divisor, int divisorDigits) {
  Digit cc[kWideDigits + 1];
  Digit dd[kNumberDigits];
  const int dDigits = SignificantDigits(divisor, divisorDigits);
  if (quotient != nullptr) AssignZero(quotient, dividendDigits);
  if (dDigits == 0) {  // no divisor: nothing sensible to compute
    if (remainder != nullptr) AssignZero(remainder, divisorDigits);
    return;
  }

  // Normalise so that the top divisor digit has its top bit set.
  const unsigned shift = kDigitBits - DigitBitLength(divisor[dDigits - 1]);
  AssignZero(cc, kWideDigits + 1);
  AssignZero(dd, kNumberDigits);
  cc[dividendDigits] = ShiftLeftNumber(cc, dividend, shift, dividendDigits);
  ShiftLeftNumber(dd, divisor, shift, dDigits);
  const Digit top = dd[dDigits - 1];

  for (int i = dividendDigits - dDigits; i >= 0; --i) {
    // Under-estimate the quotient digit from the top two remainder digits
    // over (top + 1); the loop below adds what is missing.
    Digit q;
    if (top == 0xffffffffu) {
      q = cc[i + dDigits];
    } else {
      q = DivideDigits(cc[i + dDigits], cc[i + dDigits - 1], top + 1);
    }
    cc[i + dDigits] -= SubtractDigitMultiple(&cc[i], &cc[i], q, dd, dDigits);
    while (cc[i + dDigits] != 0 || CompareNumbers(&cc[i], dd, dDigits) >= 0) {
      ++q;
      cc[i + dDigits] -= SubtractNumbers(&cc[i], &cc[i], dd, dDigits);
    }
    if (quotient != nullptr) quotient[i] = q;
  }

  if (remainder != nullptr) {
    AssignZero(remainder, divisorDigits);
    ShiftRightNumber(remainder, cc, shift, dDigits);
  }
  shared::SecureWipe(cc, sizeof cc);
  shared::SecureWipe(dd, sizeof dd);
}

void ModNumber(Digit* remainder, const Digit* dividend, int dividendDigits, const Digit* modulus,
               int modulusDigits) {
  DivideNumbers(nullptr, remainder, dividend, dividendDigits, modulus, modulusDigits);
}

void ModMultiply(Digit* a, const Digit* b, const Digit* c, const Digit* n, int digits) {
  Digit t[kWideDigits];
  MultiplyNumbers(t, b, c, digits);
  ModNumber(a, t, 2 * digits, n, digits);
  shared::SecureWipe(t, sizeof t);
}

#if defined(__SIZEOF_INT128__)
// ---- the same arithmetic on native 64-bit limbs ---------------------------
// Two 32-bit digits make one limb, so every intermediate is the same number
// as in the digit form; only the word size differs. Used by the modular
// exponentiation, where nearly all the time goes.
namespace {

using Limb = std::uint64_t;
__extension__ typedef unsigned __int128 WideLimb;

constexpr int kLimbs = (kNumberDigits + 1) / 2;

// The modulus, normalised so that its top limb has the top bit set, with
// the reciprocal of (top + 1) that turns each quotient estimate into two
// multiplications instead of a hardware division.
struct LimbModulus {
  Limb n[kLimbs];
  int limbs;
  unsigned shift;
  Limb top;
  Limb divisor;     // top + 1, 0 when top is all ones
  Limb reciprocal;  // floor((2^128 - 1) / divisor) - 2^64
  Limb boundHigh;   // the top two limbs plus one, as a 128-bit bound
  Limb boundLow;
  bool bounded;     // false when that bound does not fit 128 bits
};

void PackLimbs(Limb* out, const Digit* a, int digits, int limbs) {
  for (int j = 0; j < limbs; ++j) {
    const Limb low = 2 * j < digits ? a[2 * j] : 0;
    const Limb high = 2 * j + 1 < digits ? a[2 * j + 1] : 0;
    out[j] = low | high << 32;
  }
}

void UnpackLimbs(Digit* out, int digits, const Limb* a) {
  for (int i = 0; i < digits; ++i) out[i] = static_cast<Digit>(a[i / 2] >> (32 * (i % 2)));
}

// (high:low) / divisor with high < divisor.
Limb DivideLimbs(Limb high, Limb low, Limb divisor) {
  return static_cast<Limb>(((static_cast<WideLimb>(high) << 64) | low) / divisor);
}

// The same quotient for a normalised divisor from its precomputed
// reciprocal (division by an invariant integer, Moller and Granlund).
inline Limb DivideLimbsByReciprocal(Limb high, Limb low, Limb divisor, Limb reciprocal) {
  const WideLimb q = static_cast<WideLimb>(reciprocal) * high +
                     ((static_cast<WideLimb>(high) << 64) | low);
  Limb q1 = static_cast<Limb>(q >> 64) + 1;
  const Limb q0 = static_cast<Limb>(q);
  Limb r = low - q1 * divisor;
  // The first adjustment goes either way about half the time: masks
  // instead of a branch.
  const Limb mask = Limb{0} - static_cast<Limb>(r > q0);
  q1 += mask;
  r += divisor & mask;
  if (r >= divisor) ++q1;
  return q1;
}

#if defined(__x86_64__)
// Row kernels for x86-64: the compiler's rendering of these loops takes
// about twice the instructions of the plain multiply / add-with-carry
// sequences.

// a[0..count) -= q * d[0..count); returns the borrow limb. count >= 1.
// Two limbs per pass; an odd first limb is taken on its own.
inline Limb SubMulChain(Limb* a, Limb q, const Limb* d, std::uint64_t count) {
  Limb borrow = 0, word;
  if (count & 1) {
    const WideLimb product = static_cast<WideLimb>(q) * d[0];
    const Limb low = static_cast<Limb>(product);
    borrow = static_cast<Limb>(product >> 64) + (a[0] < low ? 1 : 0);
    a[0] -= low;
    ++a;
    ++d;
  }
  count >>= 1;
  if (count == 0) return borrow;
  __asm__ volatile(
      // The product's low half is taken off first; only the second
      // subtraction and its carry wait for the previous limb's borrow.
      "1:\n\t"
      "movq %[q], %%rax\n\t"
      "mulq (%[d])\n\t"
      "movq (%[a]), %[word]\n\t"
      "subq %%rax, %[word]\n\t"
      "adcq $0, %%rdx\n\t"
      "subq %[borrow], %[word]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %[word], (%[a])\n\t"
      "movq %%rdx, %[borrow]\n\t"
      "movq %[q], %%rax\n\t"
      "mulq 8(%[d])\n\t"
      "movq 8(%[a]), %[word]\n\t"
      "subq %%rax, %[word]\n\t"
      "adcq $0, %%rdx\n\t"
      "subq %[borrow], %[word]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %[word], 8(%[a])\n\t"
      "movq %%rdx, %[borrow]\n\t"
      "leaq 16(%[a]), %[a]\n\t"
      "leaq 16(%[d]), %[d]\n\t"
      "decq %[count]\n\t"
      "jnz 1b\n"
      : [a] "+r"(a), [d] "+r"(d), [count] "+r"(count), [borrow] "+r"(borrow),
        [word] "=&r"(word)
      : [q] "r"(q)
      : "rax", "rdx", "cc", "memory");
  return borrow;
}

// p[0..count) += x * y[0..count); returns the carry limb. count >= 1.
// Two limbs per pass, like the row above.
inline Limb AddMulChain(Limb* p, Limb x, const Limb* y, std::uint64_t count) {
  Limb carry = 0;
  if (count & 1) {
    const WideLimb t = static_cast<WideLimb>(x) * y[0] + p[0];
    p[0] = static_cast<Limb>(t);
    carry = static_cast<Limb>(t >> 64);
    ++p;
    ++y;
  }
  count >>= 1;
  if (count == 0) return carry;
  __asm__ volatile(
      "1:\n\t"
      "movq %[x], %%rax\n\t"
      "mulq (%[y])\n\t"
      "addq (%[p]), %%rax\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %[carry], %%rax\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rax, (%[p])\n\t"
      "movq %%rdx, %[carry]\n\t"
      "movq %[x], %%rax\n\t"
      "mulq 8(%[y])\n\t"
      "addq 8(%[p]), %%rax\n\t"
      "adcq $0, %%rdx\n\t"
      "addq %[carry], %%rax\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rax, 8(%[p])\n\t"
      "movq %%rdx, %[carry]\n\t"
      "leaq 16(%[p]), %[p]\n\t"
      "leaq 16(%[y]), %[y]\n\t"
      "decq %[count]\n\t"
      "jnz 1b\n"
      : [p] "+r"(p), [y] "+r"(y), [count] "+r"(count), [carry] "+r"(carry)
      : [x] "r"(x)
      : "rax", "rdx", "cc", "memory");
  return carry;
}

#endif

// a -= q * d over `limbs` limbs; returns the borrow limb.
Limb SubtractLimbMultiple(Limb* a, Limb q, const Limb* d, int limbs) {
  if (limbs <= 0) return 0;
#if defined(__x86_64__)
  return SubMulChain(a, q, d, static_cast<std::uint64_t>(limbs));
#else
  Limb borrow = 0;
  for (int j = 0; j < limbs; ++j) {
    const WideLimb product = static_cast<WideLimb>(q) * d[j] + borrow;
    const Limb low = static_cast<Limb>(product);
    const Limb r = a[j] - low;
    borrow = static_cast<Limb>(product >> 64) + (r > a[j] ? 1 : 0);
    a[j] = r;
  }
  return borrow;
#endif
}

// p += x * y over `limbs` limbs; returns the carry limb.
Limb AddLimbMultiple(Limb* p, Limb x, const Limb* y, int limbs) {
  if (limbs <= 0) return 0;
#if defined(__x86_64__)
  return AddMulChain(p, x, y, static_cast<std::uint64_t>(limbs));
#else
  Limb carry = 0;
  for (int j = 0; j < limbs; ++j) {
    const WideLimb t = static_cast<WideLimb>(x) * y[j] + p[j] + carry;
    p[j] = static_cast<Limb>(t);
    carry = static_cast<Limb>(t >> 64);
  }
  return carry;
#endif
}

// a -= b over `limbs` limbs; returns the borrow (0 or 1).
Limb SubtractLimbs(Limb* a, const Limb* b, int limbs) {
#if defined(__x86_64__)
  Limb borrow = 0;
  std::uint64_t count = static_cast<std::uint64_t>(limbs);
  __asm__ volatile(
      "clc\n"
      "1:\n\t"
      "movq (%[b]), %%rax\n\t"
      "sbbq %%rax, (%[a])\n\t"
      "leaq 8(%[a]), %[a]\n\t"
      "leaq 8(%[b]), %[b]\n\t"
      "decq %[count]\n\t"
      "jnz 1b\n\t"
      "adcq $0, %[borrow]\n"
      : [a] "+r"(a), [b] "+r"(b), [count] "+r"(count), [borrow] "+r"(borrow)
      :
      : "rax", "cc", "memory");
  return borrow;
#else
  Limb borrow = 0;
  for (int j = 0; j < limbs; ++j) {
    const Limb x = a[j], y = b[j];
    a[j] = x - y - borrow;
    borrow = (x < y) | ((x == y) & borrow);
  }
  return borrow;
#endif
}

int CompareLimbs(const Limb* a, const Limb* b, int limbs) {
  for (int j = limbs - 1; j >= 0; --j) {
    if (a[j] != b[j]) return a[j] > b[j] ? 1 : -1;
  }
  return 0;
}

// p (2 * limbs) = x * y.
void MultiplyLimbs(Limb* p, const Limb* x, const Limb* y, int limbs) {
  for (int i = 0; i < 2 * limbs; ++i) p[i] = 0;
  for (int i = 0; i < limbs; ++i) p[i + limbs] = AddLimbMultiple(&p[i], x[i], y, limbs);
}

// p (2 * limbs) = x * x: the cross products once, doubled, plus the squares.
void SquareLimbs(Limb* p, const Limb* x, int limbs) {
  for (int i = 0; i < 2 * limbs; ++i) p[i] = 0;
  for (int i = 0; i + 1 < limbs; ++i) {
    p[i + limbs] = AddLimbMultiple(&p[2 * i + 1], x[i], &x[i + 1], limbs - i - 1);
  }
  // Double the cross products and add the squares in one pass.
  Limb top = 0;
  Limb carry = 0;
  for (int i = 0; i < limbs; ++i) {
    const Limb v0 = p[2 * i], v1 = p[2 * i + 1];
    const Limb d0 = (v0 << 1) | top;
    const Limb d1 = (v1 << 1) | (v0 >> 63);
    top = v1 >> 63;
    const WideLimb square = static_cast<WideLimb>(x[i]) * x[i];
    WideLimb t = static_cast<WideLimb>(d0) + static_cast<Limb>(square) + carry;
    p[2 * i] = static_cast<Limb>(t);
    t = static_cast<WideLimb>(d1) + static_cast<Limb>(square >> 64) + (t >> 64);
    p[2 * i + 1] = static_cast<Limb>(t);
    carry = static_cast<Limb>(t >> 64);
  }
}

// True when the remainder r (whose top three limbs are r2 r1 r0) is
// certainly still at least q times the modulus: the top limbs of r taken
// as they are are a lower bound, the top two limbs of n plus one an upper
// bound for n. Never true when the remainder would drop below zero.
inline bool WillStayAbove(Limb q, Limb r2, Limb r1, Limb r0, const LimbModulus& m) {
  const WideLimb low = static_cast<WideLimb>(q) * m.boundLow;
  const WideLimb high = static_cast<WideLimb>(q) * m.boundHigh + static_cast<Limb>(low >> 64);
  const Limb p0 = static_cast<Limb>(low);
  const Limb p1 = static_cast<Limb>(high);
  const Limb p2 = static_cast<Limb>(high >> 64);
  if (r2 != p2) return r2 > p2;
  if (r1 != p1) return r1 > p1;
  return r0 >= p0;
}

// r = (x * y) mod n for x, y < n, by the division of the digit form: the
// dividend and the modulus shifted by the same amount, each quotient limb
// under-estimated from the top two limbs over (top + 1), then corrected.
// p is the caller's scratch of 2 * kLimbs + 1 limbs.
void ModMultiplyLimbs(Limb* r, const Limb* x, const Limb* y, const LimbModulus& m, Limb* p) {
  const int l = m.limbs;
  if (x == y) {
    SquareLimbs(p, x, l);
  } else {
    MultiplyLimbs(p, x, y, l);
  }
  p[2 * l] = 0;
  if (m.shift != 0) {
    for (int i = 2 * l; i > 0; --i) p[i] = (p[i] << m.shift) | (p[i - 1] >> (64 - m.shift));
    p[0] <<= m.shift;
  }
  // x, y < n keeps the product below n * n, so the top quotient limb is 0.
  for (int i = l - 1; i >= 0; --i) {
    Limb q = m.divisor == 0
                 ? p[i + l]
                 : DivideLimbsByReciprocal(p[i + l], p[i + l - 1], m.divisor, m.reciprocal);
    // Most of the corrections below can be foreseen from the top three
    // remainder limbs and the top two modulus limbs; raising the digit
    // here saves a pass over the whole number each time.
    if (m.bounded) {
      while (q != ~Limb{0} && WillStayAbove(q + 1, p[i + l], p[i + l - 1], p[i + l - 2], m)) ++q;
    }
    p[i + l] -= SubtractLimbMultiple(&p[i], q, m.n, l);
    while (p[i + l] != 0 || CompareLimbs(&p[i], m.n, l) >= 0) {
      p[i + l] -= SubtractLimbs(&p[i], m.n, l);
    }
  }
  if (m.shift != 0) {
    for (int i = 0; i < l - 1; ++i) r[i] = (p[i] >> m.shift) | (p[i + 1] << (64 - m.shift));
    r[l - 1] = p[l - 1] >> m.shift;
  } else {
    for (int i = 0; i < l; ++i) r[i] = p[i];
  }
}

// Wipes limb arrays a word at a time; volatile so the stores stay.
void WipeLimbs(Limb* a, int limbs) {
  volatile Limb* p = a;
  for (int i = 0; i < limbs; ++i) p[i] = 0;
}

// The 2-bit window walk of ModExp below, on limbs.
void ModExpLimbs(Digit* a, const Digit* b, const Digit* e, int eDigits, const Digit* n,
                 int nDigits) {
  LimbModulus m;
  m.limbs = (nDigits + 1) / 2;
  PackLimbs(m.n, n, nDigits, m.limbs);
  unsigned bits = 0;
  for (Limb top = m.n[m.limbs - 1]; top != 0; top >>= 1) ++bits;
  m.shift = 64 - bits;
  if (m.shift != 0) {
    for (int i = m.limbs - 1; i > 0; --i) {
      m.n[i] = (m.n[i] << m.shift) | (m.n[i - 1] >> (64 - m.shift));
    }
    m.n[0] <<= m.shift;
  }
  m.top = m.n[m.limbs - 1];
  m.divisor = m.top + 1;
  m.reciprocal = m.divisor == 0 ? 0 : DivideLimbs(~m.divisor, ~Limb{0}, m.divisor);
  m.bounded = false;
  if (m.limbs >= 2) {
    m.boundLow = m.n[m.limbs - 2] + 1;
    m.boundHigh = m.top + (m.boundLow == 0 ? 1 : 0);
    m.bounded = m.boundHigh != 0 || m.boundLow != 0;
  }

  Limb powers[3][kLimbs];
  Limb t[kLimbs];
  Limb scratch[2 * kLimbs + 1];
  PackLimbs(powers[0], b, nDigits, m.limbs);
  ModMultiplyLimbs(powers[1], powers[0], powers[0], m, scratch);
  ModMultiplyLimbs(powers[2], powers[1], powers[0], m, scratch);
  for (int i = 0; i < m.limbs; ++i) t[i] = 0;
  t[0] = 1;
  bool one = true;
  for (int i = eDigits - 1; i >= 0; --i) {
    Digit ei = e[i];
    unsigned groupBits = kDigitBits;
    if (i == eDigits - 1) {
      while ((ei >> 30) == 0) {
        ei <<= 2;
        groupBits -= 2;
      }
    }
    for (unsigned j = 0; j < groupBits; j += 2, ei <<= 2) {
      const Digit group = ei >> 30;
      if (one) {
        // While t is still 1, squaring keeps it 1 and the product is the
        // power itself: the same values without the arithmetic.
        if (group != 0) {
          for (int k = 0; k < m.limbs; ++k) t[k] = powers[group - 1][k];
          one = false;
        }
        continue;
      }
      ModMultiplyLimbs(t, t, t, m, scratch);
      ModMultiplyLimbs(t, t, t, m, scratch);
      if (group != 0) ModMultiplyLimbs(t, t, powers[group - 1], m, scratch);
    }
  }
  UnpackLimbs(a, nDigits, t);
  for (Limb* power : powers) WipeLimbs(power, kLimbs);
  WipeLimbs(t, kLimbs);
  WipeLimbs(scratch, 2 * kLimbs + 1);
}

}  // namespace
#endif

void ModExp(Digit* a, const Digit* b, const Digit* e, int eDigits, const Digit* n, int nDigits) {
#if defined(__SIZEOF_INT128__)
  const int used = SignificantDigits(n, nDigits);
  if (used > 0) {
    ModExpLimbs(a, b, e, SignificantDigits(e, eDigits), n, used);
    for (int i = used; i < nDigits; ++i) a[i] = 0;
    return;
  }
#endif
  ModExpDigits(a, b, e, eDigits, n, nDigits);
}

void ModExpDigits(Digit* a, const Digit* b, const Digit* e, int eDigits, const Digit* n,
                  int nDigits) {
  Digit powers[3][kNumberDigits];  // b, b^2, b^3 mod n
  Digit t[kNumberDigits];
  AssignNumber(powers[0], b, nDigits);
  ModMultiply(powers[1], powers[0], b, n, nDigits);
  ModMultiply(powers[2], powers[1], b, n, nDigits);

  AssignZero(t, nDigits);
  t[0] = 1;
  bool one = true;
  eDigits = SignificantDigits(e, eDigits);
  for (int i = eDigits - 1; i >= 0; --i) {
    Digit ei = e[i];
    unsigned bits = kDigitBits;
    if (i == eDigits - 1) {  // skip the leading 00 groups
      while ((ei >> 30) == 0) {
        ei <<= 2;
        bits -= 2;
      }
    }
    for (unsigned j = 0; j < bits; j += 2, ei <<= 2) {
      const Digit group = ei >> 30;
      if (one) {  // as in the limb form: squares of 1 stay 1
        if (group != 0) {
          AssignNumber(t, powers[group - 1], nDigits);
          one = false;
        }
        continue;
      }
      ModMultiply(t, t, t, n, nDigits);
      ModMultiply(t, t, t, n, nDigits);
      if (group != 0) ModMultiply(t, t, powers[group - 1], n, nDigits);
    }
  }
  AssignNumber(a, t, nDigits);
  shared::SecureWipe(powers, sizeof powers);
  shared::SecureWipe(t, sizeof t);
}

int SignificantDigits(const Digit* a, int digits) {
  int i = digits;
  while (i > 0 && a[i - 1] == 0) --i;
  return i;
}

unsigned DigitBitLength(Digit a) {
  unsigned bits = 0;
  while (a != 0) {
    ++bits;
    a >>= 1;
  }
  return bits;
}

std::uint64_t MultiplyDigits(Digit a, Digit b) { return static_cast<std::uint64_t>(a) * b; }

Digit DivideDigits(Digit high, Digit low, Digit divisor) {
  const std::uint64_t value = static_cast<std::uint64_t>(high) << 32 | low;
  return static_cast<Digit>(value / divisor);
}

}  // namespace authlink
