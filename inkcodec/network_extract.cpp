#include "inkcodec/network_extract.h"

#include <cstdint>

#include <cstring>

#include "shared/secure_wipe.h"
#include "inkcodec/bitmap.h"
#include "inkcodec/image_unpacker.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace inkcodec {
namespace {

bool HasTag(const uint8_t* payload, const char* tag) {
  return std::memcmp(payload, tag, kPayloadTagSize) == 0;
}

// Bytes of the decrypted payload: whole blocks only.
int32_t Decrypt(const WorkingKey& key, const uint8_t* container, int32_t length, uint8_t* payload) {
  int32_t decrypted = 0;
  SignDecrypt(key, container, length, payload, &decrypted);
  return decrypted;
}

}  // namespace

int32_t ExtractSignContainer(const char* key_index, const uint8_t* container, int32_t length,
                             uint8_t* out) {
  if (key_index == nullptr || container == nullptr || out == nullptr) return -1;
  if (length <= 0 || length > kNetworkPayloadAreaSize) return -1;
  // A bitmap file passed by mistake; a one-byte container has no second byte.
  if (length >= 2 && container[0] == 'B' && container[1] == 'M') return -1;

  WorkingKey key;
  if (!LoadWorkingKey(ParseKeyIndex(key_index), &key)) return -1;
  uint8_t payload[kNetworkPayloadAreaSize] = {};
  const int32_t decrypted = Decrypt(key, container, length, payload);
  shared::SecureWipe(&key, sizeof key);
  if (decrypted <= 0) return -1;

  uint8_t image[kImageBytes] = {};
  const bool page_tag = HasTag(payload, kPageTag);
  if (page_tag || HasTag(payload, kRowTag)) {
    if (!UnpackSignatureImage(payload + kPayloadTagSize, decrypted - kPayloadTagSize, image)) {
      return -1;
    }
    return page_tag ? BuildBitmapFromPages(out, image) : BuildBitmapFromRows(out, image);
  }
  if (decrypted >= kImageBytes) return BuildBitmapFromPages(out, payload);
  return BuildBitmapFromRuns(out, payload, decrypted);
}

}  // namespace inkcodec
