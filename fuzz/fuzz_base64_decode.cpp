// The codec's base64 decoder over arbitrary texts and capacities, against a
// reference walk of the documented decoding rules: the same verdict and bytes,
// no write at or past out[capacity] (the output is a heap block of exactly
// that size). Then the round trip: Base64Encode of the input decodes back to
// it, with exactly the capacity the write-ahead rule asks for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "inkcodec/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8000) return 0;
  const int capacity = (data[0] << 8 | data[1]) % 4100;
  std::vector<char> text(data + 2, data + size);
  text.push_back('\0');

  std::vector<unsigned char> out(static_cast<std::size_t>(capacity));
  std::vector<unsigned char> want(static_cast<std::size_t>(capacity) + 1);
  const int got = inkcodec::Base64Decode(text.data(), out.data(), capacity);
  const int expected = fuzzing::ReferenceBase64Decode(text.data(), want.data(), capacity);
  FUZZ_CHECK(got == expected);
  if (got > 0) FUZZ_CHECK(std::memcmp(out.data(), want.data(), static_cast<std::size_t>(got)) == 0);

  // Round trip of the raw input bytes (at most the encoder's limit).
  const int length = static_cast<int>(size - 2 > inkcodec::kBase64MaxInput
                                          ? inkcodec::kBase64MaxInput : size - 2);
  const int characters = 4 * ((length + 2) / 3);
  std::vector<char> encoded(static_cast<std::size_t>(characters) + 1);
  FUZZ_CHECK(inkcodec::Base64Encode(data + 2, length, encoded.data()) == characters);
  encoded[static_cast<std::size_t>(characters)] = '\0';
  for (int i = 0; i < characters; ++i) {
    const char c = encoded[static_cast<std::size_t>(i)];
    FUZZ_CHECK(fuzzing::Base64Value(c) >= 0 || (c == '=' && i >= characters - 2));
  }
  const bool padded = length % 3 != 0;
  std::vector<unsigned char> back(static_cast<std::size_t>(length) + 1);
  FUZZ_CHECK(inkcodec::Base64Decode(encoded.data(), back.data(), length + 1) == length);
  FUZZ_CHECK(length == 0 || std::memcmp(back.data(), data + 2, static_cast<std::size_t>(length)) == 0);
  // Exactly the yield as capacity fails only when the text ends in padding.
  std::vector<unsigned char> tight(static_cast<std::size_t>(length));
  FUZZ_CHECK(inkcodec::Base64Decode(encoded.data(), tight.data(), length) == (padded ? -1 : length));

  // Out-of-range lengths write nothing.
  char untouched[8];
  fuzzing::FillSentinel(untouched, sizeof untouched);
  FUZZ_CHECK(inkcodec::Base64Encode(data, -1 - data[0], untouched) == -1);
  FUZZ_CHECK(fuzzing::IsSentinel(untouched, sizeof untouched));
  return 0;
}
