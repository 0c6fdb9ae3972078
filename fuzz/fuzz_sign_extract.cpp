// TORVA_SIGN_EXTRACT with the key index text and the container taken from the
// input. The first byte chooses: bits 0-2 the length of the key index text
// that follows; bit 3 set: the rest is the payload in plain, encrypted here
// under that entry (so the tagged forms are reached), else the raw container;
// bit 4 set: the container is stretched with zero bytes to just around the
// 32,823-byte limit.
// Checked: the result is 1086 or -1; on -1 the output is untouched; the
// output block is exactly 1086 bytes and the container exactly its length on
// the heap; the result and the image equal a model assembled from the
// documented rules (tag, length) and the codec's unpacker and builders.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "inkcodec.h"
#include "inkcodec/bitmap.h"
#include "inkcodec/image_unpacker.h"
#include "inkcodec/network_extract.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace {

int Model(const std::string& key_index, const std::vector<std::uint8_t>& container,
          std::uint8_t* out) {
  const int length = static_cast<int>(container.size());
  if (length <= 0 || length > inkcodec::kNetworkPayloadAreaSize) return -1;
  if (length >= 2 && container[0] == 'B' && container[1] == 'M') return -1;
  const int index = inkcodec::ParseKeyIndex(key_index.c_str());
  inkcodec::SignKey key;
  if (index == 0 || !inkcodec::LoadSignKey(index, &key)) return -1;
  std::vector<std::uint8_t> payload(inkcodec::kNetworkPayloadAreaSize, 0);
  int decrypted = 0;
  inkcodec::SignDecrypt(key, container.data(), length, payload.data(), &decrypted);
  if (decrypted < 8) return -1;
  const bool page = std::memcmp(payload.data(), "NULL", 4) == 0;
  if (page || std::memcmp(payload.data(), "KEPA", 4) == 0) {
    std::uint8_t image[inkcodec::kImageBytes] = {};
    if (!inkcodec::UnpackSignatureImage(payload.data() + 4, decrypted - 4, image)) return -1;
    return page ? inkcodec::BuildBitmapFromPages(out, image) : inkcodec::BuildBitmapFromRows(out, image);
  }
  if (decrypted >= inkcodec::kImageBytes) return inkcodec::BuildBitmapFromPages(out, payload.data());
  return inkcodec::BuildBitmapFromRuns(out, payload.data(), static_cast<std::size_t>(decrypted));
}

void CheckHeader(const std::uint8_t* bmp) {
  static const std::uint8_t kStart[] = {'B', 'M', 0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0,
                                        40, 0, 0, 0, 128, 0, 0, 0, 64, 0, 0, 0, 1, 0, 1, 0,
                                        0, 0, 0, 0, 0, 4, 0, 0};
  FUZZ_CHECK(std::memcmp(bmp, kStart, sizeof kStart) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InstallCodecSettings();
  return 0;
}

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
    const int index = inkcodec::ParseKeyIndex(key_index.c_str());
    inkcodec::SignKey key;
    if (index != 0 && inkcodec::LoadSignKey(index, &key) && rest_size <= 40000) {
      container.resize((rest_size + 7) / 8 * 8);
      int encrypted = 0;
      inkcodec::SignEncrypt(key, rest, static_cast<int>(rest_size), container.data(), &encrypted);
      FUZZ_CHECK(static_cast<std::size_t>(encrypted) == container.size());
    }
  }
  if (mode & 16) container.resize(inkcodec::kNetworkPayloadAreaSize - 8 + (mode >> 5), 0);

  // Exactly sized heap blocks: a read or write past either end faults.
  std::vector<std::uint8_t> exact(container);
  std::vector<std::uint8_t> out(INKCODEC_BMP_SIZE);
  fuzzing::FillSentinel(out.data(), out.size());
  const int got = TORVA_SIGN_EXTRACT(key_index.c_str(), exact.empty() ? nullptr : exact.data(),
                                     static_cast<int>(exact.size()), out.data());
  FUZZ_CHECK(got == INKCODEC_BMP_SIZE || got == -1);
  FUZZ_CHECK(exact == container);

  std::vector<std::uint8_t> want(INKCODEC_BMP_SIZE);
  fuzzing::FillSentinel(want.data(), want.size());
  const int expected = Model(key_index, container, want.data());
  FUZZ_CHECK(got == expected);
  if (got == -1) {
    FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
  } else {
    CheckHeader(out.data());
    FUZZ_CHECK(out == want);
  }
  return 0;
}
