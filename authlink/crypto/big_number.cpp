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
  int i = 0;
  for (; i < digits && j >= 4; ++i, j -= 4) {  // whole digits
    const Digit t = a[i];
    bytes[j - 4] = static_cast<unsigned char>(t >> 24);
    bytes[j - 3] = static_cast<unsigned char>(t >> 16);
    bytes[j - 2] = static_cast<unsigned char>(t >> 8);
    bytes[j - 1] = static_cast<unsigned char>(t);
  }
  for (; i < digits && j > 0; ++i) {  // the top bytes of a length that is no multiple of 4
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

namespace {

// a = b, for a multiple of 0 or a shift by 0: nothing is carried out.
Digit CopyWithoutCarry(Digit* a, const Digit* b, int digits) {
  AssignNumber(a, b, digits);
  return 0;
}

}  // namespace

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
  if (c == 0) return CopyWithoutCarry(a, b, digits);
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
  if (c == 0) return CopyWithoutCarry(a, b, digits);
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
  const int b_digits = SignificantDigits(b, digits);
  const int c_digits = SignificantDigits(c, digits);
  for (int i = 0; i < b_digits; ++i) {
    t[i + c_digits] += AddDigitMultiple(&t[i], &t[i], b[i], c, c_digits);
  }
  AssignNumber(a, t, 2 * digits);
  shared::SecureWipe(t, sizeof t);
}

Digit ShiftLeftNumber(Digit* a, const Digit* b, unsigned bits, int digits) {
  if (bits >= kDigitBits) return 0;
  if (bits == 0) return CopyWithoutCarry(a, b, digits);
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
  if (bits == 0) return CopyWithoutCarry(a, b, digits);
  Digit carry = 0;
  for (int i = digits - 1; i >= 0; --i) {
    const Digit t = b[i];
    a[i] = (t >> bits) | carry;
    carry = t << (kDigitBits - bits);
  }
  return carry;
}

void DivideNumbers(Digit* quotient, Digit* remainder, const Digit* dividend, int dividend_digits,
                   const Digit* divisor, int divisor_digits) {
  Digit cc[kWideDigits + 1];
  Digit dd[kNumberDigits];
  const int d_digits = SignificantDigits(divisor, divisor_digits);
  if (quotient != nullptr) AssignZero(quotient, dividend_digits);
  if (d_digits == 0) {  // no divisor: nothing sensible to compute
    if (remainder != nullptr) AssignZero(remainder, divisor_digits);
    return;
  }

  // Normalise so that the top divisor digit has its top bit set.
  const unsigned shift = kDigitBits - DigitBitLength(divisor[d_digits - 1]);
  AssignZero(cc, kWideDigits + 1);
  AssignZero(dd, kNumberDigits);
  cc[dividend_digits] = ShiftLeftNumber(cc, dividend, shift, dividend_digits);
  ShiftLeftNumber(dd, divisor, shift, d_digits);
  const Digit top = dd[d_digits - 1];

  for (int i = dividend_digits - d_digits; i >= 0; --i) {
    // Under-estimate the quotient digit from the top two remainder digits
    // over (top + 1); the loop below adds what is missing.
    Digit q;
    if (top == 0xffffffffu) {
      q = cc[i + d_digits];
    } else {
      q = DivideDigits(cc[i + d_digits], cc[i + d_digits - 1], top + 1);
    }
    cc[i + d_digits] -= SubtractDigitMultiple(&cc[i], &cc[i], q, dd, d_digits);
    while (cc[i + d_digits] != 0 || CompareNumbers(&cc[i], dd, d_digits) >= 0) {
      ++q;
      cc[i + d_digits] -= SubtractNumbers(&cc[i], &cc[i], dd, d_digits);
    }
    if (quotient != nullptr) quotient[i] = q;
  }

  if (remainder != nullptr) {
    AssignZero(remainder, divisor_digits);
    ShiftRightNumber(remainder, cc, shift, d_digits);
  }
  shared::SecureWipe(cc, sizeof cc);
  shared::SecureWipe(dd, sizeof dd);
}

void ModNumber(Digit* remainder, const Digit* dividend, int dividend_digits, const Digit* modulus,
               int modulus_digits) {
  DivideNumbers(nullptr, remainder, dividend, dividend_digits, modulus, modulus_digits);
}

void ModMultiply(Digit* a, const Digit* b, const Digit* c, const Digit* n, int digits) {
  Digit t[kWideDigits];
  MultiplyNumbers(t, b, c, digits);
  ModNumber(a, t, 2 * digits, n, digits);
  shared::SecureWipe(t, sizeof t);
}

void ModExpByDivision(Digit* a, const Digit* b, const Digit* e, int e_digits, const Digit* n,
                      int n_digits) {
  Digit t[kNumberDigits];
  AssignZero(t, kNumberDigits);
  t[0] = 1;
  ModNumber(t, t, n_digits, n, n_digits);  // 1 mod n: 0 when n is 1
  e_digits = SignificantDigits(e, e_digits);
  bool one = true;
  for (int i = e_digits - 1; i >= 0; --i) {
    for (int bit = kDigitBits - 1; bit >= 0; --bit) {
      const bool set = ((e[i] >> bit) & 1) != 0;
      if (one) {  // squares of 1 stay 1: start at the top bit
        if (set) {
          AssignNumber(t, b, n_digits);
          one = false;
        }
        continue;
      }
      ModMultiply(t, t, t, n, n_digits);
      if (set) ModMultiply(t, t, b, n, n_digits);
    }
  }
  AssignNumber(a, t, n_digits);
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
  // One quotient bit at a time: no hardware division, which 32-bit ARM
  // would take from the compiler's runtime library. The running remainder
  // stays below the divisor, so after each shift it is below twice the
  // divisor and one conditional subtraction brings it back.
  Digit remainder = high;
  Digit quotient = 0;
  for (int bit = kDigitBits - 1; bit >= 0; --bit) {
    const Digit overflow = remainder >> (kDigitBits - 1);
    remainder = (remainder << 1) | ((low >> bit) & 1);
    const Digit take = overflow | static_cast<Digit>(remainder >= divisor);
    remainder -= divisor & (0 - take);
    quotient = (quotient << 1) | take;
  }
  return quotient;
}

}  // namespace authlink
