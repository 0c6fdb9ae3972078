#include "inkcodec/kepa_maker.h"

#include <cstdint>

#include <cstring>

#include "shared/secure_wipe.h"
#include "inkcodec/image_packer.h"
#include "inkcodec/network_extract.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"
#include "inkcodec/stroke_rasteriser.h"

namespace inkcodec {

int32_t MakeKepaContainer(uint8_t* out, const char* strokes) {
  if (out == nullptr) return -1;
  WorkingKey key;
  if (!LoadWorkingKey(kFixedKeyIndex, &key)) return -1;

  uint8_t image[kImageSize];
  RasteriseStrokes(image, strokes);
  uint8_t stream[kZeroRunStreamCapacity];
  const int32_t stream_length = ZeroRunEncode(image, stream);

  // The code goes straight into its place in the zeroed payload, so the
  // filler after it is already there.
  uint8_t payload[kKepaContainerCapacity] = {};
  std::memcpy(payload, kRowTag, kPayloadTagSize);
  uint8_t* code = payload + kPayloadTagSize + kPackedCountSize;
  const int32_t n = RunEncode(stream, stream_length, code);
  WritePackedCount(n, payload + kPayloadTagSize);

  int32_t length = 0;
  SignEncrypt(key, payload, kPayloadTagSize + kPackedCountSize + 2 * n, out, &length);
  shared::SecureWipe(&key, sizeof key);
  return length;
}

}  // namespace inkcodec
