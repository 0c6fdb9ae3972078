// Test vectors and expected values as hexadecimal text: bytes to text and
// back (the libraries' own key reader is shared/hex_text.h).
#ifndef TESTS_SUPPORT_HEX_VECTORS_H
#define TESTS_SUPPORT_HEX_VECTORS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

enum class HexLetters { kUpper, kLower };

inline std::string HexText(const unsigned char* bytes, std::size_t count,
                           HexLetters letters = HexLetters::kUpper) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, letters == HexLetters::kUpper ? "%02X" : "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// Pairs of hexadecimal digits into bytes; a last odd digit is ignored.
inline std::vector<unsigned char> HexBytes(const std::string& text) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace test_support

#endif
