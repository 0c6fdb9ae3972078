// Natural-number arithmetic for RSA moduli of up to 1024 bits. Numbers are
// arrays of 32-bit digits, least significant first, with an explicit digit
// count; every operation works in place on caller-owned fixed arrays.
#ifndef AUTHLINK_CRYPTO_BIG_NUMBER_H
#define AUTHLINK_CRYPTO_BIG_NUMBER_H

#include <cstdint>

namespace authlink {

using Digit = std::uint32_t;

constexpr int kDigitBits = 32;
constexpr int kMaxModulusBits = 1024;
constexpr int kMaxModulusBytes = kMaxModulusBits / 8;
// A 1024-bit number plus one spare digit, and the double length that holds
// products and dividends.
constexpr int kNumberDigits = kMaxModulusBits / kDigitBits + 1;
constexpr int kWideDigits = 2 * kNumberDigits;

// Big-endian bytes (any length) into `digits` digits; missing high digits
// become 0, bytes beyond the capacity are ignored.
void DecodeNumber(Digit* a, int digits, const unsigned char* bytes, std::uint32_t length);

// `digits` digits into `length` big-endian bytes; higher byte positions
// beyond the number are filled with 0.
void EncodeNumber(unsigned char* bytes, std::uint32_t length, const Digit* a, int digits);

// a = b; a = 0.
void AssignNumber(Digit* a, const Digit* b, int digits);
void AssignZero(Digit* a, int digits);

// -1, 0 or 1 as b is below, equal to or above c.
int CompareNumbers(const Digit* b, const Digit* c, int digits);

// a = b - c; returns the borrow out (0 or 1). a may alias b or c.
Digit SubtractNumbers(Digit* a, const Digit* b, const Digit* c, int digits);

// a (2 * digits digits) = b * c. a must not alias b or c; digits <= kNumberDigits.
void MultiplyNumbers(Digit* a, const Digit* b, const Digit* c, int digits);

// a = b << bits (or >> bits) for 0 <= bits < 32, returning the bits shifted
// out; 32 or more does nothing and returns 0. a may alias b.
Digit ShiftLeftNumber(Digit* a, const Digit* b, unsigned bits, int digits);
Digit ShiftRightNumber(Digit* a, const Digit* b, unsigned bits, int digits);

// quotient (dividend_digits digits) and remainder (divisor_digits digits) of
// dividend by divisor. dividend_digits <= kWideDigits, divisor_digits <=
// kNumberDigits, divisor non-zero. Either output may be null when unwanted.
void DivideNumbers(Digit* quotient, Digit* remainder, const Digit* dividend, int dividend_digits,
                   const Digit* divisor, int divisor_digits);

// remainder (modulus_digits digits) = dividend mod modulus.
void ModNumber(Digit* remainder, const Digit* dividend, int dividend_digits, const Digit* modulus,
               int modulus_digits);

// a = (b * c) mod n, all of `digits` digits; a may alias b or c.
void ModMultiply(Digit* a, const Digit* b, const Digit* c, const Digit* n, int digits);

// a = b^e mod n for b < n, n_digits digits for a, b and n; a may alias b:
// a squaring per exponent bit below the top one and a multiplication per set
// bit, with ModMultiply, for any non-zero modulus. Odd moduli have the
// faster Montgomery form (montgomery.h).
void ModExpByDivision(Digit* a, const Digit* b, const Digit* e, int e_digits, const Digit* n,
                      int n_digits);

// Count of digits up to the most significant non-zero one (0 for zero).
int SignificantDigits(const Digit* a, int digits);

// Significant bits of one digit, 0 to 32.
unsigned DigitBitLength(Digit a);

// Full 64-bit product of two digits.
std::uint64_t MultiplyDigits(Digit a, Digit b);

// (high:low) / divisor for a normalised divisor (top bit set) and high <
// divisor, so that the quotient fits one digit. Uses no division
// instruction (32-bit ARM has none to spare the runtime library).
Digit DivideDigits(Digit high, Digit low, Digit divisor);

// a = b + c * d (or b - c * d) over `digits` digits; returns the carry (or
// borrow) digit. a may alias b.
Digit AddDigitMultiple(Digit* a, const Digit* b, Digit c, const Digit* d, int digits);
Digit SubtractDigitMultiple(Digit* a, const Digit* b, Digit c, const Digit* d, int digits);

}  // namespace authlink

#endif
