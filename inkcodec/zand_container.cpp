#include "inkcodec/zand_container.h"

#include <cstdint>

#include <cstring>

#include "shared/input_file.h"
#include "shared/secure_wipe.h"
#include "shared/settings_file.h"
#include "shared/stderr_line.h"
#include "inkcodec/base64.h"
#include "inkcodec/bitmap.h"
#include "inkcodec/file_read.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace inkcodec {
namespace {

// Decoded container bytes: the 2048 of the payload and one more, which a
// text ending in padding needs; a text yielding more fails either way.
constexpr int32_t kZandDecodeCapacity = kZandPayloadSize + 1;

// The pixel area of "sign.bmp" encrypted into text_area; apart from the
// key's loading, so the two stacks do not add up.
__attribute__((noinline)) bool SealSignFile(const WorkingKey& key, const char* path,
                                            char* text_area) {
  uint8_t pixels[kImageBytes] = {0};
  int reason = 0;
  const FileReadResult read = ReadFilePart(path, kBitmapHeaderSize, pixels, kImageBytes, &reason);
  if (read != FileReadResult::kRead) {
    char why[128];
    shared::DescribeInputFailure(reason, why, sizeof why);
    shared::WriteStderrLine("inkcodec", "cannot %s signature bitmap \"%s\": %s",
                            read == FileReadResult::kCannotOpen ? "open" : "read", path, why);
    return false;
  }
  int32_t cipher_length = 0;
  SignEncrypt(key, pixels, kImageBytes, pixels, &cipher_length);
  std::memset(text_area, 0, kZandResultAreaSize);
  std::memcpy(text_area, "ZAND", kZandTagSize);
  Base64Encode(pixels, cipher_length, text_area + kZandTagSize);
  return true;
}

// The body decoded into payload (kZandDecodeCapacity bytes): its length, or
// -1 when it is not base64 or decodes to more than the payload holds.
int32_t DecodeZandBody(const char* text, uint8_t* payload) {
  const int32_t length = Base64Decode(text, payload, kZandDecodeCapacity);
  return length <= kZandPayloadSize ? length : -1;
}

// Only checks the text, so that it is refused before the settings are read,
// without its decoded bytes on the stack meanwhile.
__attribute__((noinline)) bool ValidZandBody(const char* text) {
  uint8_t payload[kZandDecodeCapacity];
  return DecodeZandBody(text, payload) >= 0;
}

__attribute__((noinline)) int32_t OpenZandBody(const WorkingKey& key, const char* text,
                                               uint8_t* out) {
  uint8_t payload[kZandDecodeCapacity];
  const int32_t length = DecodeZandBody(text, payload);
  // Only the pixel area's blocks are ever used; the rest of them reads as
  // zero, as in a zeroed payload area.
  const int32_t used = length < kImageBytes ? length : kImageBytes;
  int32_t decrypted = 0;
  SignDecrypt(key, payload, used, payload, &decrypted);
  std::memset(payload + decrypted, 0, static_cast<std::size_t>(kImageBytes - decrypted));
  return BuildBitmapFromNative(out, payload);
}

}  // namespace

bool MakeZandText(char* text_area) {
  WorkingKey key;
  char path[shared::kSettingsPathCapacity];
  if (!LoadWorkingKeyAndBitmapPath(kFixedKeyIndex, &key, path, sizeof path)) return false;
  const bool ok = SealSignFile(key, path, text_area);
  shared::SecureWipe(&key, sizeof key);
  return ok;
}

int32_t ExtractZandBody(uint8_t* out, const char* text) {
  if (!ValidZandBody(text)) return -1;
  WorkingKey key;
  if (!LoadWorkingKey(kFixedKeyIndex, &key)) return -1;
  const int32_t result = OpenZandBody(key, text, out);
  shared::SecureWipe(&key, sizeof key);
  return result;
}

}  // namespace inkcodec
