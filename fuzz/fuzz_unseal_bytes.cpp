// Unsealing of received bodies against OpenSSL's SEED-CBC: the input gives
// the 16 key bytes, the output capacity and the body. The verdict and the
// plaintext equal OpenSSL's (an empty body unseals to nothing); nothing is
// written past the plaintext nor, when the capacity is too small, at all; a
// failure writes exactly one of the documented lines to stderr and a success
// none. Unsealed in place, the body gives the same plaintext or a refusal
// with its line. Then the same plaintext sealed by us equals OpenSSL's
// sealing and unseals back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "authlink/client/sealed_frame.h"
#include "authlink/protocol/control_bytes.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::LoadOpenSslProviders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 18 || size > 6000) return 0;
  char key[authlink::kSessionKeySize] = {};
  std::memcpy(key, data, 16);
  const int capacity = (data[16] << 8 | data[17]) % 4200;
  const std::uint8_t* body = data + 18;
  const int length = static_cast<int>(size - 18);

  // At least one byte, so that no null pointer is passed for an empty area.
  std::vector<unsigned char> out(capacity > 0 ? static_cast<std::size_t>(capacity) : 1);
  fuzzing::FillSentinel(out.data(), out.size());
  int plain = -7;
  int status;
  std::string complaint;
  {
    fuzzing::StderrCapture capture;
    status = authlink::UnsealBytes(key, body, length, out.data(), capacity, &plain);
    complaint = capture.Text();
  }
  FUZZ_CHECK(status == 0 || status == 1);
  // The engine accepts an empty ciphertext (zero blocks, zero bytes); the
  // frame receive refuses an empty body before it gets here.
  std::vector<unsigned char> want;
  const bool accepted = length == 0 ||
                        fuzzing::OpenSslSeedCbc(false, reinterpret_cast<const unsigned char*>(key),
                                                 body, static_cast<std::size_t>(length), &want);
  if (length > capacity) {
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
  } else if (accepted) {
    FUZZ_CHECK(status == 1 && complaint.empty());
    FUZZ_CHECK(plain == static_cast<int>(want.size()));
    FUZZ_CHECK(want.empty() || std::memcmp(out.data(), want.data(), want.size()) == 0);
    FUZZ_CHECK(
        fuzzing::IsSentinel(out.data() + plain, out.size() - static_cast<std::size_t>(plain)));
  } else {
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(complaint == "ERROR : SEED_DecFinal() error!!\n" ||
               complaint == "ERROR : SEED_DecUpdate() error!!\n");
  }

  // A negative length is refused and writes nothing.
  fuzzing::FillSentinel(out.data(), out.size());
  FUZZ_CHECK(authlink::UnsealBytes(key, body, -1 - data[16], out.data(), capacity, &plain) == 0);
  FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));

  // In place (input and output the same bytes): OpenSSL's plaintext, or a
  // refusal with its line, never a wrong success.
  if (length > 0) {
    std::vector<unsigned char> same(body, body + length);
    int same_length = -7;
    int same_status;
    {
      fuzzing::StderrCapture capture;
      same_status =
          authlink::UnsealBytes(key, same.data(), length, same.data(), length, &same_length);
      complaint = capture.Text();
    }
    if (same_status == 1) {
      FUZZ_CHECK(accepted && same_length == static_cast<int>(want.size()));
      FUZZ_CHECK(want.empty() || std::memcmp(same.data(), want.data(), want.size()) == 0);
    } else {
      FUZZ_CHECK(same_status == 0);
      FUZZ_CHECK(complaint == "ERROR : SEED_DecFinal() error!!\n" ||
                 complaint == "ERROR : SEED_DecUpdate() error!!\n");
    }
  }

  // Sealing the body as a plaintext (when it fits a frame).
  if (length <= authlink::kMaxSealedPlaintext) {
    std::vector<unsigned char> sealed(authlink::kMessageBufferSize);
    int sealed_length = 0;
    FUZZ_CHECK(authlink::SealBytes(key, body, length, sealed.data(),
                                   static_cast<int>(sealed.size()), &sealed_length) == 1);
    std::vector<unsigned char> reference;
    FUZZ_CHECK(fuzzing::OpenSslSeedCbc(true, reinterpret_cast<const unsigned char*>(key), body,
                                        static_cast<std::size_t>(length), &reference));
    FUZZ_CHECK(sealed_length == static_cast<int>(reference.size()));
    FUZZ_CHECK(std::memcmp(sealed.data(), reference.data(), reference.size()) == 0);
    std::vector<unsigned char> back(static_cast<std::size_t>(sealed_length));  // never empty
    int back_length = 0;
    FUZZ_CHECK(authlink::UnsealBytes(key, sealed.data(), sealed_length, back.data(),
                                     sealed_length, &back_length) == 1);
    FUZZ_CHECK(back_length == length);
    FUZZ_CHECK(length == 0 ||
               std::memcmp(back.data(), body, static_cast<std::size_t>(length)) == 0);
  }
  return 0;
}
