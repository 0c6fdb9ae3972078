// TORVA_SIGN_EXTRACT with the key index text and the container taken from the
// input. The first byte chooses: bits 0-2 the length of the key index text
// that follows; bit 3 set: the rest is the payload in plain, encrypted here
// by OpenSSL under that entry (so the tagged forms are reached), else the raw
// container; bit 4 set: the container is stretched with zero bytes to just
// around the 32,823-byte limit.
// Checked: the result is 1086 or -1; on -1 (also for a null key index or
// output) the output is untouched; the
// output block is exactly 1086 bytes and the container exactly its length on
// the heap; the result and the image equal a model of the documented rules:
// the key index read by atoi, the container decrypted by OpenSSL's DES, the
// payload's tag and length, and the BMP written out pixel by pixel from the
// layout (fuzz/support/expected_bitmap.h). Only the packed images of the
// tagged forms go through the codec's own unpacker, whose target checks it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"
#include "fuzz/support/expected_bitmap.h"
#include "inkcodec.h"
#include "inkcodec/image_unpacker.h"

namespace {

constexpr int kPayloadArea = 32823;  // the export's limit on the container

int Model(const std::string& key_index, const std::vector<std::uint8_t>& container,
          std::vector<std::uint8_t>* out) {
  const int length = static_cast<int>(container.size());
  if (length <= 0 || length > kPayloadArea) return -1;
  if (length >= 2 && container[0] == 'B' && container[1] == 'M') return -1;
  const int index = std::atoi(key_index.c_str());
  if (index < 1 || index > 99) return -1;
  std::vector<std::uint8_t> payload =
      fuzzing::OpenSslSignCipher(false, index, container.data(), container.size());
  const std::size_t decrypted = payload.size();
  if (decrypted < 8) return -1;
  payload.resize(kPayloadArea, 0);
  const bool page = std::memcmp(payload.data(), "NULL", 4) == 0;
  if (page || std::memcmp(payload.data(), "KEPA", 4) == 0) {
    std::uint8_t image[inkcodec::kImageSize] = {};
    const std::int32_t packed = static_cast<std::int32_t>(decrypted - 4);
    if (!inkcodec::UnpackSignatureImage(payload.data() + 4, packed, image)) return -1;
    *out = fuzzing::ExpectedBitmap(page ? fuzzing::Layout::kPages : fuzzing::Layout::kRows, image,
                                   sizeof image);
  } else if (decrypted >= 1024) {
    *out = fuzzing::ExpectedBitmap(fuzzing::Layout::kPages, payload.data(), 1024);
  } else {
    *out = fuzzing::ExpectedBitmap(fuzzing::Layout::kRuns, payload.data(), decrypted);
  }
  return INKCODEC_BMP_SIZE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzing::PrepareBitmapTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned mode = data[0];
  std::size_t key_length = mode & 7;
  if (key_length > size - 1) key_length = size - 1;
  std::string key_index(reinterpret_cast<const char*>(data + 1), key_length);
  key_index = key_index.c_str();  // the text ends at a zero byte
  const std::uint8_t* rest = data + 1 + key_length;
  std::size_t rest_size = size - 1 - key_length;

  std::vector<std::uint8_t> container(rest, rest + rest_size);
  if (mode & 8) {
    const int index = std::atoi(key_index.c_str());
    if (index >= 1 && index <= 99 && rest_size <= 40000) {
      container = fuzzing::OpenSslSignCipher(true, index, rest, rest_size);
    }
  }
  if (mode & 16) container.resize(kPayloadArea - 4 + (mode >> 5), 0);  // 4 below to 3 above

  // Exactly sized heap blocks: a read or write past either end faults.
  std::vector<std::uint8_t> exact(container);
  std::vector<std::uint8_t> out(INKCODEC_BMP_SIZE);
  fuzzing::FillSentinel(out.data(), out.size());
  const int got = TORVA_SIGN_EXTRACT(key_index.c_str(), exact.empty() ? nullptr : exact.data(),
                                     static_cast<int>(exact.size()), out.data());
  FUZZ_CHECK(got == INKCODEC_BMP_SIZE || got == -1);
  FUZZ_CHECK(exact == container);
  // Null arguments fail and write nothing.
  std::vector<std::uint8_t> untouched(INKCODEC_BMP_SIZE);
  fuzzing::FillSentinel(untouched.data(), untouched.size());
  FUZZ_CHECK(TORVA_SIGN_EXTRACT(nullptr, exact.data(), static_cast<int>(exact.size()),
                                untouched.data()) == -1);
  FUZZ_CHECK(TORVA_SIGN_EXTRACT(key_index.c_str(), exact.data(), static_cast<int>(exact.size()),
                                nullptr) == -1);
  FUZZ_CHECK(fuzzing::IsSentinel(untouched.data(), untouched.size()));

  std::vector<std::uint8_t> want;
  const int expected = Model(key_index, container, &want);
  FUZZ_CHECK(got == expected);
  if (got == -1) {
    FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
  } else {
    FUZZ_CHECK(out == want);
  }
  return 0;
}
