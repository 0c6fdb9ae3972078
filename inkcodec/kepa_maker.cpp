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
namespace {

// The container built in out itself: the code goes straight into its place
// behind the tag and the count, the filler after it, and the whole is
// encrypted in place. Every byte written lies inside the container.
__attribute__((noinline)) int32_t PackAndSeal(const WorkingKey& key, uint8_t* out,
                                              const char* strokes) {
  uint8_t image[kImageSize];
  RasteriseStrokes(image, strokes);
  uint8_t stream[kZeroRunStreamCapacity];
  const int32_t stream_length = ZeroRunEncode(image, stream);

  uint8_t* code = out + kPayloadTagSize + kPackedCountSize;
  const int32_t n = RunEncode(stream, stream_length, code);
  std::memcpy(out, kRowTag, kPayloadTagSize);
  WritePackedCount(n, out + kPayloadTagSize);
  std::memset(code + n, 0, static_cast<std::size_t>(n));

  int32_t length = 0;
  SignEncrypt(key, out, kPayloadTagSize + kPackedCountSize + 2 * n, out, &length);
  return length;
}

}  // namespace

int32_t MakeKepaContainer(uint8_t* out, const char* strokes) {
  if (out == nullptr) return -1;
  WorkingKey key;
  if (!LoadWorkingKey(kFixedKeyIndex, &key)) return -1;
  const int32_t length = PackAndSeal(key, out, strokes);
  shared::SecureWipe(&key, sizeof key);
  return length;
}

}  // namespace inkcodec
