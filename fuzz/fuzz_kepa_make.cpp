// TORVA_KEPA_MAKE over arbitrary stroke texts. A text that starts with the
// byte 0xFF is made without settings: -1, and nothing written. Otherwise the
// container is a multiple of 8 from 32 to 3104 bytes and nothing is written
// after it; OpenSSL's DES under entry 83 opens it to a "KEPA" payload; and
// TORVA_SIGN_EXTRACT with key index 83 gives back exactly the BMP of the
// rasterised strokes (the rasteriser's own target checks it against the
// closed form), written out pixel by pixel from the row-major layout, unless
// the ciphertext starts with "BM", which the extraction refuses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"
#include "fuzz/support/expected_bitmap.h"
#include "inkcodec.h"
#include "inkcodec/stroke_rasteriser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzing::PrepareBitmapTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return 0;
  std::vector<char> strokes(data, data + size);
  strokes.push_back('\0');

  std::vector<std::uint8_t> container(INKCODEC_KEPA_MAX);
  fuzzing::FillSentinel(container.data(), container.size());
  if (size > 0 && data[0] == 0xFF) {
    fuzzing::StderrCapture capture;  // the missing file's line
    fuzzing::CodecSettingsAbsent absent;
    FUZZ_CHECK(TORVA_KEPA_MAKE(container.data(), strokes.data()) == -1);
    FUZZ_CHECK(fuzzing::IsSentinel(container.data(), container.size()));
    FUZZ_CHECK(TORVA_KEPA_MAKE(nullptr, strokes.data()) == -1);
    return 0;
  }
  const int length = TORVA_KEPA_MAKE(container.data(), strokes.data());
  FUZZ_CHECK(length >= 32 && length <= INKCODEC_KEPA_MAX && length % 8 == 0);
  FUZZ_CHECK(fuzzing::IsSentinel(container.data() + length, container.size() - length));
  const std::vector<std::uint8_t> payload =
      fuzzing::OpenSslSignCipher(false, 83, container.data(), static_cast<std::size_t>(length));
  FUZZ_CHECK(std::memcmp(payload.data(), "KEPA", 4) == 0);

  std::vector<std::uint8_t> bmp(INKCODEC_BMP_SIZE);
  const int extracted = TORVA_SIGN_EXTRACT("83", container.data(), length, bmp.data());
  // A ciphertext that happens to start with "BM" (about one container in
  // 65,536) is refused as a bitmap passed by mistake, as the extraction's
  // contract says: our own container then does not come back.
  if (container[0] == 'B' && container[1] == 'M') {
    FUZZ_CHECK(extracted == -1);
    return 0;
  }
  FUZZ_CHECK(extracted == INKCODEC_BMP_SIZE);

  std::uint8_t rows[inkcodec::kImageSize];
  inkcodec::RasteriseStrokes(rows, strokes.data());
  FUZZ_CHECK(bmp == fuzzing::ExpectedBitmap(fuzzing::Layout::kRows, rows, sizeof rows));
  return 0;
}
