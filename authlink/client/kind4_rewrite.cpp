#include "authlink/client/kind4_rewrite.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"
#include "shared/base64_text.h"
#include "shared/decimal_text.h"

namespace authlink {
namespace {

constexpr int kCodePosition = 5;
constexpr int kLengthDigits = 4;

}  // namespace

int RewriteKind4Request(unsigned char* message, int message_length) {
  if (message == nullptr || message_length < kCodePosition + 2 ||
      message_length > kMessageBufferSize - 1) {
    return -1;
  }
  int block = 0;
  if (message[kCodePosition] == 'N' && message[kCodePosition + 1] == 'C') {
    block = kBlockPositionNc;
  } else if (message[kCodePosition] == 'N' && message[kCodePosition + 1] == 'A') {
    block = kBlockPositionNa;
  } else {
    return -1;
  }
  unsigned char work[kMessageBufferSize];
  std::memset(work, 0, sizeof work);
  std::memcpy(work, message, message_length);

  int text_start = block + 2;
  int fs = FindNthByteBounded(work + text_start, kMessageBufferSize - text_start, kFs, 1);
  if (fs == 0) return -1;
  int text_length = fs - 1;
  if (text_length >= kBlockTextSize) return -1;
  if (text_start + text_length + kKeptTailBytes > message_length) return -1;

  char block_text[kBlockTextSize];
  std::memset(block_text, 0, sizeof block_text);
  std::memcpy(block_text, work + text_start, text_length);
  unsigned char kept[kKeptTailBytes];
  std::memcpy(kept, work + text_start + text_length, kKeptTailBytes);

  unsigned char decoded_out[kBase64OutputSize];
  std::memset(decoded_out, 0, sizeof decoded_out);
  int decoded = DecodeBase64Text(block_text, decoded_out, sizeof decoded_out);
  if (decoded < 0) return -1;

  std::memset(work + block, 0, sizeof work - block);
  work[block] = static_cast<unsigned char>(decoded >> 8);
  work[block + 1] = static_cast<unsigned char>(decoded);
  std::memcpy(work + block + 2, decoded_out, decoded);
  std::memcpy(work + block + 2 + decoded, kept, kKeptTailBytes);
  int length = block + decoded + kKeptTailBytes + 2;

  shared::WriteDecimal(length - kLengthDigits, kLengthDigits, work);

  std::memset(message, 0, message_length);
  std::memcpy(message, work, length);
  return length;
}

}  // namespace authlink
