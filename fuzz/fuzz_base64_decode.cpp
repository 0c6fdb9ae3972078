// The base64 decoder of both libraries over arbitrary texts, capacities and
// both rule sets (bit 7 of the first byte: the text rules, else the
// containers'), against OpenSSL (fuzz/support/openssl_oracles.h: the rules
// both share, and the documented differences as checks of their own): the
// same verdict and bytes; a valid text needs its yield as capacity, under
// the containers' rules one byte more when it ends in padding (that byte is
// then set to zero), and fails below that; no write at or past out[capacity]
// (the output is a heap block of exactly that size). Then the codec's
// encoder against EVP_EncodeBlock, and the round trip of its text with
// exactly the capacity each rule set asks for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"
#include "inkcodec/base64.h"
#include "shared/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8000) return 0;
  const shared::Base64Rules rules =
      data[0] & 0x80 ? shared::Base64Rules::kText : shared::Base64Rules::kContainer;
  const int ahead = rules == shared::Base64Rules::kContainer ? 1 : 0;  // room after padding
  const int capacity = ((data[0] & 0x7F) << 8 | data[1]) % 4100;
  std::vector<char> text(data + 2, data + size);
  text.push_back('\0');

  std::vector<unsigned char> out(static_cast<std::size_t>(capacity));
  const int got = shared::DecodeBase64(text.data(), out.data(), capacity, rules);
  std::vector<unsigned char> want;
  int padding = 0;
  const bool valid = fuzzing::OpenSslBase64Decode(text.data(), &want, &padding);
  const int yield = static_cast<int>(want.size());
  if (!valid || capacity < yield + (padding > 0 ? ahead : 0)) {
    FUZZ_CHECK(got == -1);
  } else {
    FUZZ_CHECK(got == yield);
    FUZZ_CHECK(yield == 0 || std::memcmp(out.data(), want.data(), want.size()) == 0);
    if (padding > 0 && ahead > 0) FUZZ_CHECK(out[static_cast<std::size_t>(yield)] == 0);
  }

  // The encoder on the raw input bytes (at most its limit).
  const int length = static_cast<int>(size - 2 > inkcodec::kBase64MaxInput
                                          ? inkcodec::kBase64MaxInput : size - 2);
  const std::string reference =
      fuzzing::OpenSslBase64Encode(data + 2, static_cast<std::size_t>(length));
  const int characters = static_cast<int>(reference.size());
  std::vector<char> encoded(static_cast<std::size_t>(characters) + 1);
  fuzzing::FillSentinel(encoded.data(), encoded.size());
  FUZZ_CHECK(inkcodec::Base64Encode(data + 2, length, encoded.data()) == characters);
  FUZZ_CHECK(std::memcmp(encoded.data(), reference.data(), reference.size()) == 0);
  FUZZ_CHECK(fuzzing::IsSentinel(encoded.data() + characters, 1));  // no terminator written
  encoded[static_cast<std::size_t>(characters)] = '\0';
  const bool padded = length % 3 != 0;
  std::vector<unsigned char> back(static_cast<std::size_t>(length) + 1);
  FUZZ_CHECK(shared::DecodeBase64(encoded.data(), back.data(), length + 1, rules) == length);
  FUZZ_CHECK(length == 0 ||
             std::memcmp(back.data(), data + 2, static_cast<std::size_t>(length)) == 0);
  // Exactly the yield as capacity fails only under the containers' rules
  // and only when the text ends in padding.
  std::vector<unsigned char> tight(static_cast<std::size_t>(length));
  FUZZ_CHECK(shared::DecodeBase64(encoded.data(), tight.data(), length, rules) ==
             (padded && ahead > 0 ? -1 : length));

  // Out-of-range lengths write nothing.
  char untouched[8];
  fuzzing::FillSentinel(untouched, sizeof untouched);
  FUZZ_CHECK(inkcodec::Base64Encode(data, -1 - data[0], untouched) == -1);
  const int beyond = inkcodec::kBase64MaxInput + 1 + data[1];
  FUZZ_CHECK(inkcodec::Base64Encode(data, beyond, untouched) == -1);
  FUZZ_CHECK(fuzzing::IsSentinel(untouched, sizeof untouched));
  return 0;
}
