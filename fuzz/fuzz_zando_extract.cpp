// TORVA_ZANDO_EXTRACT over arbitrary texts, and the partner round trip.
// The first byte chooses the mode:
//   0-127    the rest is the container text as received: the result is 1086
//            or -1, -1 leaves the output untouched, and both equal the model
//            (OpenSSL's base64 verdict, refused above 2048 bytes, OpenSSL's
//            DES under entry 83, the first 1024 bytes as the BMP pixel area);
//   128-191  the rest is a pixel area: encrypted and base64-encoded by
//            OpenSSL, as a partner makes it, with white space put in, it must
//            come back exactly;
//   192-239  the rest is a "sign.bmp" file: TORVA_PRYNE_MAKE2 makes its text,
//            which must be "ZAND" and OpenSSL's base64 of OpenSSL's DES of the
//            file's bytes 62..1085, and whose body must extract to them;
//   240-251  "sign.bmp" is missing (240-247) or a folder (248-251): both
//            making exports fail, and the text buffer stays untouched;
//   252-255  no settings: every export fails and writes nothing, also the
//            extraction of the rest as a text; so do null arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"
#include "fuzz/support/expected_bitmap.h"
#include "inkcodec.h"

namespace {

constexpr int kEntry = 83;  // the fixed entry of the partner containers
constexpr std::size_t kHeaderSize = 62, kPixelBytes = 1024;

int Model(const char* text, std::vector<std::uint8_t>* out) {
  std::vector<std::uint8_t> decoded;
  int padding = 0;
  if (!fuzzing::OpenSslBase64Decode(text, &decoded, &padding) || decoded.size() > 2048) return -1;
  std::vector<std::uint8_t> payload =
      fuzzing::OpenSslSignCipher(false, kEntry, decoded.data(), decoded.size());
  payload.resize(2048, 0);
  *out = fuzzing::ExpectedBitmap(fuzzing::Layout::kNative, payload.data(), kPixelBytes);
  return INKCODEC_BMP_SIZE;
}

void CheckPixels(const std::vector<std::uint8_t>& bmp, const std::uint8_t* pixels) {
  FUZZ_CHECK(bmp == fuzzing::ExpectedBitmap(fuzzing::Layout::kNative, pixels, kPixelBytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzing::PrepareBitmapTarget(); }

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
    std::vector<std::uint8_t> want;
    FUZZ_CHECK(got == Model(text.data(), &want));
    if (got == -1) FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
    else FUZZ_CHECK(out == want);
    return 0;
  }

  std::uint8_t pixels[kPixelBytes] = {};
  if (mode < 192) {
    std::memcpy(pixels, rest, rest_size < sizeof pixels ? rest_size : sizeof pixels);
    const std::vector<std::uint8_t> cipher =
        fuzzing::OpenSslSignCipher(true, kEntry, pixels, sizeof pixels);
    const std::string encoded = fuzzing::OpenSslBase64Encode(cipher.data(), cipher.size());
    const int characters = static_cast<int>(encoded.size());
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

  static const std::string path = fuzzing::ScratchPath("sign.bmp");
  std::remove(path.c_str());
  rmdir(path.c_str());
  if (mode >= 240) {
    if (mode >= 248 && mode < 252) FUZZ_CHECK(mkdir(path.c_str(), 0700) == 0);
    std::string text(rest, rest + rest_size);
    std::vector<char> made(INKCODEC_ZAND_TEXT_SIZE);
    fuzzing::FillSentinel(made.data(), made.size());
    fuzzing::StderrCapture capture;  // each failure's line
    if (mode >= 252) {
      fuzzing::CodecSettingsAbsent absent;
      FUZZ_CHECK(TORVA_ZANDO_EXTRACT(out.data(), text.c_str()) == -1);
      FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
      FUZZ_CHECK(TORVA_PRYNE_MAKE() == nullptr && TORVA_PRYNE_MAKE2(nullptr, made.data()) == -1);
    } else {
      FUZZ_CHECK(TORVA_PRYNE_MAKE() == nullptr && TORVA_PRYNE_MAKE2(nullptr, made.data()) == -1);
    }
    FUZZ_CHECK(fuzzing::IsSentinel(made.data(), made.size()));
    FUZZ_CHECK(TORVA_ZANDO_EXTRACT(nullptr, text.c_str()) == -1);
    FUZZ_CHECK(TORVA_ZANDO_EXTRACT(out.data(), nullptr) == -1);
    FUZZ_CHECK(TORVA_PRYNE_MAKE2(nullptr, nullptr) == -1);
    FUZZ_CHECK(fuzzing::IsSentinel(out.data(), out.size()));
    return 0;
  }
  FUZZ_CHECK(fuzzing::WriteWholeFile(path.c_str(), rest, rest_size));
  for (std::size_t i = kHeaderSize; i < rest_size && i < kHeaderSize + kPixelBytes; ++i) {
    pixels[i - kHeaderSize] = rest[i];
  }
  std::vector<char> text(INKCODEC_ZAND_TEXT_SIZE);
  fuzzing::FillSentinel(text.data(), text.size());
  FUZZ_CHECK(TORVA_PRYNE_MAKE2(nullptr, text.data()) == 1);
  const std::vector<std::uint8_t> cipher =
      fuzzing::OpenSslSignCipher(true, kEntry, pixels, sizeof pixels);
  const std::string want = "ZAND" + fuzzing::OpenSslBase64Encode(cipher.data(), cipher.size());
  FUZZ_CHECK(want.size() + 1 == text.size());
  FUZZ_CHECK(std::memcmp(text.data(), want.c_str(), text.size()) == 0);
  FUZZ_CHECK(TORVA_ZANDO_EXTRACT(out.data(), text.data() + 4) == INKCODEC_BMP_SIZE);
  CheckPixels(out, pixels);
  const char* area = TORVA_PRYNE_MAKE();
  FUZZ_CHECK(area != nullptr && std::strcmp(area, text.data()) == 0);
  return 0;
}
