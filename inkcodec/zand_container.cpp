#include "inkcodec/zand_container.h"

#include <cstdint>

#include <cstdio>
#include <cstring>

#include "shared/secure_wipe.h"
#include "shared/settings_file.h"
#include "inkcodec/base64.h"
#include "inkcodec/bitmap.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace inkcodec {
namespace {

constexpr int32_t kFileAreaSize = 2048;        // what is read of "sign.bmp"
constexpr int32_t kDecodeAreaSize = 4096;      // base64 decoding area (its capacity)
constexpr int32_t kZandPayloadAreaSize = 2048;     // decoded and decrypted container bytes

// Holds the text of the last making call; valid until the next one.
char g_result_text[kZandResultAreaSize];

// Reads the start of the file into area (zeroed, kFileAreaSize bytes) in
// pieces. Only bytes up to the end of the pixel area are used, so the reading
// stops there and the rest of a longer file is skipped. False on a read error.
bool ReadSignFile(std::FILE* file, uint8_t* area) {
  int32_t total = 0;
  while (total < kBitmapFileSize) {
    int32_t piece = kBitmapFileSize - total;
    if (piece > kSignFileReadPiece) piece = kSignFileReadPiece;
    const std::size_t got = std::fread(area + total, 1, static_cast<std::size_t>(piece), file);
    total += static_cast<int32_t>(got);
    if (got < static_cast<std::size_t>(piece)) return std::ferror(file) == 0;
  }
  return true;
}

// The one line of a failure that the bitmap file causes.
void ReportBitmapProblem(const char* path, const char* problem) {
  std::fprintf(stderr, "signature bitmap \"%s\": %s\n", path, problem);
}

}  // namespace

char* MakeZandText() {
  WorkingKey key;
  char path[shared::kSettingsPathCapacity];
  if (!LoadWorkingKeyAndBitmapPath(kFixedKeyIndex, &key, path, sizeof path)) return nullptr;

  uint8_t file_area[kFileAreaSize] = {0};
  std::FILE* file = std::fopen(path, "rb");
  const bool opened = file != nullptr;
  bool ok = opened;
  if (opened) {
    ok = ReadSignFile(file, file_area);
    std::fclose(file);
  }
  if (!ok) ReportBitmapProblem(path, opened ? "read error" : "cannot be opened");
  if (ok) {
    uint8_t cipher[kImageBytes] = {0};
    int32_t cipher_length = 0;
    SignEncrypt(key, file_area + kBitmapHeaderSize, kImageBytes, cipher, &cipher_length);
    std::memset(g_result_text, 0, sizeof g_result_text);
    std::memcpy(g_result_text, "ZAND", kZandTagSize);
    Base64Encode(cipher, cipher_length, g_result_text + kZandTagSize);
  }
  shared::SecureWipe(&key, sizeof key);
  return ok ? g_result_text : nullptr;
}

int32_t ExtractZandBody(uint8_t* out, const char* text) {
  uint8_t payload[kZandPayloadAreaSize] = {0};
  uint8_t decode_area[kDecodeAreaSize] = {0};
  const int32_t length = Base64Decode(text, decode_area, kDecodeAreaSize);
  if (length < 0 || length > kZandPayloadAreaSize) return -1;

  WorkingKey key;
  if (!LoadWorkingKey(kFixedKeyIndex, &key)) return -1;
  int32_t payload_length = 0;
  SignDecrypt(key, decode_area, length, payload, &payload_length);
  shared::SecureWipe(&key, sizeof key);
  return BuildBitmapFromNative(out, payload);
}

}  // namespace inkcodec
