// TORVA_ZANDO_EXTRACT over arbitrary texts, and the partner round trip.
// The first byte chooses the mode:
//   0-127    the rest is the container text as received: the result is 1086
//            or -1, -1 leaves the output untouched, and both equal the model
//            (base64 into a 4096-byte area, refused above 2048 bytes, DES
//            under entry 83, the first 1024 bytes as the BMP pixel area);
//   128-191  the rest is a pixel area: encrypted and base64-encoded here,
//            with white space put in, it must come back exactly;
//   192-255  the rest is a "sign.bmp" file: TORVA_PRYNE_MAKE2 makes its text,
//            which must be "ZAND" + 1368 characters ending "==", and whose
//            body must extract to the file's bytes 62..1085.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "inkcodec.h"
#include "inkcodec/base64.h"
#include "inkcodec/bitmap.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace {

inkcodec::SignKey EntryKey() {
  inkcodec::SignKey key;
  FUZZ_CHECK(inkcodec::LoadSignKey(inkcodec::kFixedKeyIndex, &key));
  return key;
}

int Model(const char* text, std::uint8_t* out) {
  std::vector<std::uint8_t> decoded(4096, 0);
  const int length = inkcodec::Base64Decode(text, decoded.data(), 4096);
  if (length < 0 || length > 2048) return -1;
  std::vector<std::uint8_t> payload(2048, 0);
  int ignored = 0;
  inkcodec::SignDecrypt(EntryKey(), decoded.data(), length, payload.data(), &ignored);
  return inkcodec::BuildBitmapFromNative(out, payload.data());
}

void CheckPixels(const std::vector<std::uint8_t>& bmp, const std::uint8_t* pixels) {
  FUZZ_CHECK(bmp[0] == 'B' && bmp[1] == 'M');
  FUZZ_CHECK(std::memcmp(bmp.data() + inkcodec::kBitmapHeaderSize, pixels, inkcodec::kImageBytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::InstallCodecSettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 20000) return 0;
  const unsigned mode = data[0];
  const std::uint8_t* rest = data + 1;
  const std::size_t rest_size = size - 1;
  std::vector<std::uint8_t> out(INKCODEC_BMP_SIZE);
  fuzzing::FillSentinel(out.data(), out.size());

  if (mode < 128) {
    std::vector<char> text(rest, rest + rest_size);
    text.push_back('\0');
    const int got = TORVA_ZANDO_EXTRACT(out.data(), text.data());
    FUZZ_CHECK(got == INKCODEC_BMP_SIZE || got == -1);
    std::vector<std::uint8_t> want(INKCODEC_BMP_SIZE);
    fuzzing::FillSentinel(want.data(), want.size());
    FUZZ_CHECK(got == Model(text.data(), want.data()));
    if (got == -1) FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
    else FUZZ_CHECK(out == want);
    return 0;
  }

  std::uint8_t pixels[inkcodec::kImageBytes] = {};
  if (mode < 192) {
    std::memcpy(pixels, rest, rest_size < sizeof pixels ? rest_size : sizeof pixels);
    std::uint8_t cipher[inkcodec::kImageBytes];
    int length = 0;
    inkcodec::SignEncrypt(EntryKey(), pixels, sizeof pixels, cipher, &length);
    FUZZ_CHECK(length == inkcodec::kImageBytes);
    char encoded[inkcodec::kBase64MaxOutput];
    const int characters = inkcodec::Base64Encode(cipher, length, encoded);
    FUZZ_CHECK(characters == 1368);
    // White space after every (mode & 63)-th character, and around the text.
    std::string text = " \r\n";
    const int every = static_cast<int>(mode & 63);
    for (int i = 0; i < characters; ++i) {
      text += encoded[i];
      if (every > 0 && i % every == every - 1) text += (i & 1) ? "\r\n" : "\t";
    }
    text += "\n ";
    FUZZ_CHECK(TORVA_ZANDO_EXTRACT(out.data(), text.c_str()) == INKCODEC_BMP_SIZE);
    CheckPixels(out, pixels);
    return 0;
  }

  static const std::string path = std::string(fuzzing::ScratchDir()) + "/sign.bmp";
  FUZZ_CHECK(fuzzing::WriteWholeFile(path.c_str(), rest, rest_size));
  for (std::size_t i = inkcodec::kBitmapHeaderSize; i < rest_size && i < inkcodec::kBitmapFileSize; ++i) {
    pixels[i - inkcodec::kBitmapHeaderSize] = rest[i];
  }
  std::vector<char> text(INKCODEC_ZAND_TEXT_SIZE);
  FUZZ_CHECK(TORVA_PRYNE_MAKE2(nullptr, text.data()) == 1);
  FUZZ_CHECK(std::strlen(text.data()) == 1372);
  FUZZ_CHECK(std::memcmp(text.data(), "ZAND", 4) == 0);
  FUZZ_CHECK(text[1370] == '=' && text[1371] == '=');
  FUZZ_CHECK(TORVA_ZANDO_EXTRACT(out.data(), text.data() + 4) == INKCODEC_BMP_SIZE);
  CheckPixels(out, pixels);
  const char* area = TORVA_PRYNE_MAKE();
  FUZZ_CHECK(area != nullptr && std::strcmp(area, text.data()) == 0);
  return 0;
}
