// The number reader of both libraries (stroke fields, key index, frame
// length) against the C library's strtoll. Input: byte 0 gives the count of
// characters for ReadDecimal (bit 7 set: a count of 0 or below) and the
// ceiling for ReadDecimalSaturating (its low 7 bits, 0..127, the key index
// reading's 100 among them); the rest is the text. Checked: the atoi reading
// of the first count characters, magnitudes cut at INT_MAX or the ceiling,
// and not one character read past the count (the characters lie in a heap
// block of exactly that size, with no terminator).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "shared/decimal_text.h"

namespace {

// What strtoll reads, its magnitude cut at ceiling.
int Expected(const std::string& text, long long ceiling) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  const bool negative = v < 0;
  const unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  const long long cut = magnitude > static_cast<unsigned long long>(ceiling)
                            ? ceiling : static_cast<long long>(magnitude);
  return static_cast<int>(negative ? -cut : cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = all.substr(0, all.find('\0'));

  const int count = (data[0] & 0x80) ? -(data[0] & 0x7F) : static_cast<int>(data[0] & 0x7F);
  const std::size_t taken = count > 0 && static_cast<std::size_t>(count) < all.size()
                                ? static_cast<std::size_t>(count) : all.size();
  std::vector<char> exact(all.begin(), all.begin() + static_cast<long>(taken));
  const int got = shared::ReadDecimal(exact.empty() ? "" : exact.data(),
                                      count > 0 ? static_cast<int>(taken) : count);
  const std::string field(exact.begin(), exact.end());
  FUZZ_CHECK(got == (count > 0 ? Expected(field.substr(0, field.find('\0')), INT_MAX) : 0));

  const int ceiling = data[0] & 0x7F;
  FUZZ_CHECK(shared::ReadDecimalSaturating(text.c_str(), ceiling) == Expected(text, ceiling));
  FUZZ_CHECK(shared::ReadDecimalSaturating(text.c_str(), -1 - ceiling) == Expected(text, 0));
  return 0;
}
