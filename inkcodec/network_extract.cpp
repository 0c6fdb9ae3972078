#include "inkcodec/network_extract.h"

#include <cstdint>

#include <cstring>

#include "shared/secure_wipe.h"
#include "inkcodec/bitmap.h"
#include "inkcodec/image_unpacker.h"
#include "inkcodec/payload_reader.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace inkcodec {
namespace {

// The payload read block by block through a small window, never decrypted
// as a whole (kept apart from the key's loading, so the two stacks do not
// add up).
__attribute__((noinline)) int32_t ReadPayload(const WorkingKey& key, const uint8_t* container,
                                              int32_t length, uint8_t* out) {
  PayloadReader payload(key, container, length);
  const int32_t decrypted = payload.Length();
  if (decrypted <= 0) return -1;

  uint8_t tag[kPayloadTagSize];
  payload.Copy(0, kPayloadTagSize, tag);
  uint8_t image[kImageBytes] = {};
  const bool page_tag = std::memcmp(tag, kPageTag, kPayloadTagSize) == 0;
  if (page_tag || std::memcmp(tag, kRowTag, kPayloadTagSize) == 0) {
    if (!UnpackSignatureImage(payload, kPayloadTagSize, image)) return -1;
    return page_tag ? BuildBitmapFromPages(out, image) : BuildBitmapFromRows(out, image);
  }
  if (decrypted >= kImageBytes) {
    payload.Copy(0, kImageBytes, image);
    return BuildBitmapFromPages(out, image);
  }
  payload.Copy(0, decrypted, image);
  return BuildBitmapFromRuns(out, image, decrypted);
}

}  // namespace

int32_t ExtractSignContainer(const char* key_index, const uint8_t* container, int32_t length,
                             uint8_t* out) {
  if (key_index == nullptr || container == nullptr || out == nullptr) return -1;
  if (length <= 0 || length > kNetworkContainerMax) return -1;
  // A bitmap file passed by mistake; a one-byte container has no second byte.
  if (length >= 2 && container[0] == 'B' && container[1] == 'M') return -1;

  WorkingKey key;
  if (!LoadWorkingKey(ParseKeyIndex(key_index), &key)) return -1;
  const int32_t result = ReadPayload(key, container, length, out);
  shared::SecureWipe(&key, sizeof key);
  return result;
}

}  // namespace inkcodec
