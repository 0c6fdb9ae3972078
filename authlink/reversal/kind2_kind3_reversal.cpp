#include "authlink/reversal/kind2_kind3_reversal.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/reversal/message_cursor.h"
#include "shared/decimal_text.h"

namespace authlink {

namespace {

// Kind 2.
constexpr int kKind2CodeAt = 6;
constexpr int kKind2BlockLengthAt = 227;
constexpr int kKind2BlockAt = 229;
constexpr int kLengthDigits = 4;  // both kinds; the lengths stay below 10000
constexpr int kKind2LengthDigitsAt = 1;
constexpr int kKind2LengthNotCounted = 5;  // '2' and the four digits

// Kind 3.
constexpr int kKind3TypeAt = 11;
constexpr int kKind3ElementsAt = 80;
constexpr int kKind3LengthDigitsAt = 3;
constexpr int kKind3LengthNotCounted = 7;  // '2' STX 'D', digits; LRC excluded too
constexpr int kKind3ReplyField = 5;

void AppendText(MessageCursor* cursor, const char* text) {
  AppendBytes(cursor, reinterpret_cast<const unsigned char*>(text),
              static_cast<int>(std::strlen(text)));
}

bool HasCode(const unsigned char* request, int at, const char* code) {
  return std::memcmp(request + at, code, std::strlen(code)) == 0;
}

}  // namespace

int BcdByteValue(unsigned char byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

bool AppendLrc(unsigned char* frame, int length, int capacity) {
  if (length < 2 || length >= capacity) return false;
  if (frame[0] != kStx || frame[length - 1] != kEtx) return false;
  unsigned char lrc = 0;
  for (int i = 1; i < length; ++i) lrc ^= frame[i];
  frame[length] = static_cast<unsigned char>(lrc | 0x20);
  return true;
}

int BuildKind2Reversal(unsigned char* out, const unsigned char* request,
                       const unsigned char* reply) {
  if (!HasCode(request, kKind2CodeAt, "NA") && !HasCode(request, kKind2CodeAt, "NE")) return 0;
  const int n = request[kKind2BlockLengthAt] * 256 + request[kKind2BlockLengthAt + 1];

  unsigned char work[kMessageBufferSize] = {};
  MessageCursor cursor = StartCursor(work, kMessageBufferSize, 0);
  AppendMessageRange(&cursor, request, 0, 109);
  AppendMessageRange(&cursor, reply, 74, 8);
  AppendMessageRange(&cursor, reply, 32, 6);
  AppendMessageRange(&cursor, request, 109, 20);
  AppendMessageRange(&cursor, reply, 185, 6);
  AppendMessageRange(&cursor, request, 203, 4);
  AppendMessageRange(&cursor, request, 207, 20);
  AppendMessageRange(&cursor, request, kKind2BlockLengthAt, 2);
  AppendMessageRange(&cursor, request, kKind2BlockAt, n);
  AppendByte(&cursor, kFs);
  AppendByte(&cursor, kEtx);
  AppendByte(&cursor, kCr);
  if (cursor.failed) return 0;

  work[kKind2CodeAt] = 'N';
  work[kKind2CodeAt + 1] = 'C';
  shared::WriteDecimal(cursor.length - kKind2LengthNotCounted, kLengthDigits,
                       work + kKind2LengthDigitsAt);
  std::memcpy(out, work, static_cast<std::size_t>(cursor.length));
  return cursor.length;
}

int BuildKind3Reversal(unsigned char* out, const unsigned char* request,
                       const unsigned char* reply) {
  if (!HasCode(request, kKind3TypeAt, "0100")) return 0;
  TextField field5{};
  if (!FindField(reply, kMessageBufferSize, kKind3ReplyField, &field5)) return 0;

  // Walk the elements: 1 and 2 are copied, 3 skipped, 4 gives its length
  // byte only, then the first 8-byte group, element 5, the second group and
  // the 5-byte group. Length bytes past the request end the walk.
  int at = kKind3ElementsAt;
  int element_at[5] = {};
  int element_length[5] = {};
  for (int e = 0; e < 5; ++e) {
    if (at >= kMessageBufferSize) return 0;
    element_at[e] = at;
    element_length[e] = BcdByteValue(request[at]);
    at += 1 + element_length[e];
    if (e == 3) at += 8;  // the first 8-byte group follows element 4
  }
  const int second_group_at = at;
  const int five_group_at = at + 8;

  unsigned char work[kMessageBufferSize] = {};
  MessageCursor cursor = StartCursor(work, kMessageBufferSize, 0);
  AppendByte(&cursor, '2');
  AppendByte(&cursor, kStx);
  AppendByte(&cursor, 'D');
  AppendText(&cursor, "0000");  // length digits, written below
  AppendMessageRange(&cursor, request, 7, 4);
  AppendText(&cursor, "0400");
  AppendMessageRange(&cursor, request, 15, 61);
  AppendMessageRange(&cursor, reply, 43, 6);
  AppendMessageRange(&cursor, reply, field5.first, field5.length);
  AppendByte(&cursor, kFs);
  AppendMessageRange(&cursor, request, 76, 4);
  AppendMessageRange(&cursor, request, element_at[0], 1 + element_length[0]);
  AppendMessageRange(&cursor, request, element_at[1], 1 + element_length[1]);
  AppendMessageRange(&cursor, request, element_at[3], 1);
  AppendMessageRange(&cursor, request, five_group_at, 5);
  AppendMessageRange(&cursor, request, second_group_at + 2, 2);
  AppendByte(&cursor, 0x00);
  AppendText(&cursor, "0510");
  AppendByte(&cursor, kEtx);
  AppendByte(&cursor, 0);  // room for the LRC
  if (cursor.failed) return 0;

  const int etx_at = cursor.length - 2;
  shared::WriteDecimal(etx_at + 1 - kKind3LengthNotCounted, kLengthDigits,
                       work + kKind3LengthDigitsAt);
  // The frame runs from STX at 1 through ETX; the LRC lands in the byte kept.
  if (!AppendLrc(work + 1, etx_at, kMessageBufferSize - 1)) return 0;
  std::memcpy(out, work, static_cast<std::size_t>(cursor.length));
  return cursor.length;
}

}  // namespace authlink
