// The client's PEM reader of the server's public key. First byte 0-127: the
// rest is a key file as found on disk (no terminator; it lies alone in a heap
// block of its size); an accepted key is sane and a refusal names a problem.
// 128-255: the rest is DER, put here into the armour of its form (bit 0:
// "PUBLIC KEY", else "RSA PUBLIC KEY") with 64-character lines; the PEM
// reading must then give exactly the verdict and key of the DER reading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "authlink/crypto/rsa_public_key_reader.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"

namespace {

std::string Armour(const std::uint8_t* der, std::size_t length, bool info) {
  const std::string b64 = fuzzing::OpenSslBase64Encode(der, length);
  const char* what = info ? "PUBLIC KEY" : "RSA PUBLIC KEY";
  std::string text = std::string("-----BEGIN ") + what + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) text += b64.substr(i, 64) + "\n";
  return text + "-----END " + what + "-----\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 9000) return 0;
  const std::uint8_t* rest = data + 1;
  const std::size_t rest_size = size - 1;
  std::vector<char> file;
  if (data[0] < 128) {
    file.assign(rest, rest + rest_size);
  } else {
    if (rest_size > 3000) return 0;
    const std::string text = Armour(rest, rest_size, data[0] & 1);
    file.assign(text.begin(), text.end());
  }
  authlink::RsaPublicKey key;
  std::memset(&key, 0, sizeof key);
  const char* problem = nullptr;
  const bool ok = authlink::ParseRsaPublicKeyPem(file.empty() ? nullptr : file.data(), file.size(),
                                                 &key, &problem);
  if (ok) {
    FUZZ_CHECK(key.bits >= 1 && key.bits <= 1024);
  } else {
    FUZZ_CHECK(problem != nullptr && problem[0] != '\0');
  }
  if (data[0] >= 128) {
    authlink::RsaPublicKey direct;
    std::memset(&direct, 0, sizeof direct);
    const char* direct_problem = nullptr;
    const bool direct_ok = rest_size > 0 && authlink::ParseRsaPublicKeyDer(
                                                rest, rest_size, data[0] & 1, &direct, &direct_problem);
    FUZZ_CHECK(ok == direct_ok);
    if (ok) FUZZ_CHECK(std::memcmp(&key, &direct, sizeof key) == 0);
  }
  return 0;
}
