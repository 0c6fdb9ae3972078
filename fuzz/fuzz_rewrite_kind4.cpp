// The kind-4 rewrite over arbitrary messages, against a model written from
// the message layouts: refused messages (-1) stay untouched; a rewritten one
// has the recomputed length digits, the unchanged head, the 16-bit block
// length, the block as OpenSSL decodes it, the three kept bytes and zeros up
// to the old length; the message block is exactly its length on the heap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "authlink/client/kind4_rewrite.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"

namespace {

std::vector<std::uint8_t> Model(const std::vector<std::uint8_t>& m, bool* refused, int* length) {
  *refused = true;
  *length = -1;
  const std::size_t n = m.size();
  if (n < 7 || n > 2048) return m;
  std::size_t b;
  if (m[5] == 'N' && m[6] == 'C') b = 172;
  else if (m[5] == 'N' && m[6] == 'A') b = 226;
  else return m;
  std::size_t fs = b + 2;
  while (fs < n && m[fs] != 0x1C && m[fs] != 0) ++fs;
  if (fs >= n || m[fs] != 0x1C) return m;
  const std::size_t t = fs - (b + 2);
  if (t >= 1600 || fs + 3 > n) return m;
  std::vector<char> text(m.begin() + static_cast<long>(b + 2), m.begin() + static_cast<long>(fs));
  text.push_back('\0');
  std::vector<unsigned char> block;
  int padding = 0;
  if (!fuzzing::OpenSslBase64Decode(text.data(), &block, &padding)) return m;
  const int d = static_cast<int>(block.size());
  *refused = false;
  std::vector<std::uint8_t> out(n, 0);
  const std::size_t l = b + static_cast<std::size_t>(d) + 5;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(l - 4));
  std::memcpy(out.data(), digits, 4);
  std::memcpy(out.data() + 4, m.data() + 4, b - 4);
  out[b] = static_cast<std::uint8_t>(d >> 8);
  out[b + 1] = static_cast<std::uint8_t>(d);
  if (d > 0) std::memcpy(out.data() + b + 2, block.data(), static_cast<std::size_t>(d));
  std::memcpy(out.data() + b + 2 + d, m.data() + fs, 3);
  *length = static_cast<int>(l);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4200) return 0;
  const std::vector<std::uint8_t> original(data, data + size);
  std::vector<std::uint8_t> message(original);
  const int got = authlink::RewriteKind4Request(message.empty() ? nullptr : message.data(),
                                                static_cast<int>(message.size()));
  bool refused = false;
  int length = 0;
  const std::vector<std::uint8_t> want = Model(original, &refused, &length);
  if (refused) {
    FUZZ_CHECK(got == -1);
    FUZZ_CHECK(message == original);
  } else {
    FUZZ_CHECK(got == length && static_cast<std::size_t>(got) <= size);
    FUZZ_CHECK(message == want);
  }
  return 0;
}
