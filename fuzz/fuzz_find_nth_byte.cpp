// Separator search over arbitrary texts: the plain form against std::find,
// and the bounded form over a buffer with no terminator inside, so that
// one byte of over-read faults.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "authlink/protocol/find_nth_byte.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// The n-th occurrence by the standard library: the text up to its first zero
// byte (or `size`), searched n times with std::find.
int ReferenceFind(const unsigned char* text, std::size_t size, unsigned char byte, int n) {
  if (n < 1) return 0;
  const unsigned char* end = std::find(text, text + size, 0);
  const unsigned char* next = text;  // just after the occurrence found last
  for (int k = 0; k < n; ++k) {
    const unsigned char* at = std::find(next, end, byte);
    if (at == end) return 0;
    next = at + 1;
  }
  return static_cast<int>(next - text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned char byte = data[0];
  const int n = static_cast<signed char>(data[1]);
  const unsigned char* body = data + 2;
  const std::size_t length = size - 2;

  // Exactly the body's bytes on the heap: ASan sees any read past the end.
  std::vector<unsigned char> exact(body, body + length);
  const int bounded = authlink::FindNthByteBounded(exact.data(), static_cast<int>(length), byte, n);
  FUZZ_CHECK(bounded == ReferenceFind(exact.data(), length, byte, n));

  std::vector<unsigned char> text(body, body + length);
  text.push_back(0);
  const int plain = authlink::FindNthByte(text.data(), byte, n);
  FUZZ_CHECK(plain == ReferenceFind(text.data(), text.size(), byte, n));
  FUZZ_CHECK(plain >= 0 && plain <= static_cast<int>(length));
  return 0;
}
