// The client's base64 decoder (kind-4 block text, PEM body) over arbitrary
// texts and output sizes, against OpenSSL (fuzz/support/openssl_oracles.h):
// the same verdict and bytes whenever the yield fits (this decoder writes no
// byte ahead, so exactly the yield is room enough), -1 when it does not, and
// no write outside the output block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"
#include "shared/base64_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8000) return 0;
  const int output_size = (data[0] << 8 | data[1]) % 4100;
  std::vector<char> text(data + 2, data + size);
  text.push_back('\0');

  std::vector<unsigned char> want;
  int padding = 0;
  const bool valid = fuzzing::OpenSslBase64Decode(text.data(), &want, &padding);
  std::vector<unsigned char> out(static_cast<std::size_t>(output_size));
  const int got = shared::DecodeBase64Text(text.data(), out.data(), output_size);
  if (!valid || static_cast<int>(want.size()) > output_size) {
    FUZZ_CHECK(got == -1);
  } else {
    FUZZ_CHECK(got == static_cast<int>(want.size()));
    FUZZ_CHECK(got == 0 || std::memcmp(out.data(), want.data(), want.size()) == 0);
  }
  return 0;
}
