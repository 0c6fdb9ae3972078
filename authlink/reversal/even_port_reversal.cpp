#include "authlink/reversal/even_port_reversal.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"
#include "authlink/reversal/message_cursor.h"

namespace authlink {

namespace {

struct Crc16Table {
  unsigned short entry[256];
};

constexpr Crc16Table MakeCrc16Table() {
  Crc16Table table{};
  for (int i = 0; i < 256; ++i) {
    unsigned value = static_cast<unsigned>(i) << 8;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x8000u) ? ((value << 1) ^ 0x1021u) : (value << 1);
    }
    table.entry[i] = static_cast<unsigned short>(value & 0xFFFFu);
  }
  return table;
}

constexpr Crc16Table kCrc16Table = MakeCrc16Table();
static_assert(kCrc16Table.entry[1] == 0x1021, "CRC-16/XMODEM table");

constexpr int kReplyStatusEnd = 15;  // R starts right after the status byte 14
constexpr int kStatusPieceWidth = 6;
constexpr int kReplySlotWidth = 12;

// What every even-port builder shares: the request, the reply and p.
struct EvenPortInput {
  const unsigned char* request;
  const unsigned char* reply;
  int p;
};

void AppendRequest(MessageCursor* cursor, const EvenPortInput& in, int first, int count) {
  AppendRange(cursor, in.request, kMessageBufferSize, first, count);
}

void AppendStatusPiece(MessageCursor* cursor, const EvenPortInput& in) {
  AppendRange(cursor, in.reply, kMessageBufferSize, kReplyStatusEnd, kStatusPieceWidth);
}

// Reply field k at its own length, or in a slot of `slot` bytes when slot > 0.
void AppendReplyField(MessageCursor* cursor, const EvenPortInput& in, int k, int slot) {
  TextField field{};
  if (!FindField(in.reply, kMessageBufferSize, k, &field)) {
    cursor->failed = true;
    return;
  }
  if (slot > 0) {
    AppendSlot(cursor, in.reply, kMessageBufferSize, field.first, field.length, slot);
  } else {
    AppendRange(cursor, in.reply, kMessageBufferSize, field.first, field.length);
  }
}

using EvenPortBody = void (*)(MessageCursor*, const EvenPortInput&);

// STX and code, the request's first field, the body, ETX and the check
// value; the reversal is the request's '2' followed by that text.
int BuildEvenPort(const unsigned char* request, const unsigned char* reply, unsigned char first,
                  unsigned char code0, unsigned char code1, EvenPortBody body,
                  unsigned char* reversal) {
  const int p = FindNthByteBounded(request, kMessageBufferSize, kFs, 1);
  if (p < 5) return 0;
  const EvenPortInput in{request, reply, p};

  unsigned char work[kKind1WorkingSize] = {};
  MessageCursor cursor = StartCursor(work, kKind1WorkingSize, 0);
  AppendByte(&cursor, first);
  AppendByte(&cursor, code0);
  AppendByte(&cursor, code1);
  AppendRequest(&cursor, in, 4, p - 4);
  body(&cursor, in);
  AppendByte(&cursor, kEtx);
  if (cursor.failed) return 0;

  const int end = AppendCrc16(work, kKind1WorkingSize);
  if (end < 4 || work[end - 3] != kEtx) return 0;
  // end < kKind1WorkingSize (the zero after the check bytes fits), so the
  // reversal with its leading byte fits as well.
  reversal[0] = request[0];
  std::memcpy(reversal + 1, work, static_cast<unsigned>(end));
  return end + 1;
}

void SaBody(MessageCursor* cursor, const EvenPortInput& in) {
  AppendRequest(cursor, in, in.p, 38);
  AppendReplyField(cursor, in, 6, 0);
  AppendStatusPiece(cursor, in);
  AppendRequest(cursor, in, in.p + 38, 12);
}

void SiBody(MessageCursor* cursor, const EvenPortInput& in) {
  AppendRequest(cursor, in, in.p, 20);
  AppendReplyField(cursor, in, 6, 0);
  AppendStatusPiece(cursor, in);
  AppendRequest(cursor, in, in.p + 20, 12);
}

void DaBody(MessageCursor* cursor, const EvenPortInput& in) {
  AppendRequest(cursor, in, in.p, 36);
  AppendReplyField(cursor, in, 6, 0);
  AppendStatusPiece(cursor, in);
}

void BaBody(MessageCursor* cursor, const EvenPortInput& in) {
  AppendRequest(cursor, in, in.p, 9);
  AppendReplyField(cursor, in, 6, 0);
  AppendStatusPiece(cursor, in);
  AppendRequest(cursor, in, in.p + 9, 8);
}

void BiBody(MessageCursor* cursor, const EvenPortInput& in) {
  BaBody(cursor, in);
  const int etx_after = FindNthByteBounded(in.request, kMessageBufferSize, kEtx, 1);
  const int rest_first = in.p + 17;
  // The rest runs up to, not including, the first ETX, which must follow p + 16.
  if (etx_after == 0 || etx_after - 1 < rest_first) {
    cursor->failed = true;
    return;
  }
  AppendRequest(cursor, in, rest_first, etx_after - 1 - rest_first);
}

void A1E1Body(MessageCursor* cursor, const EvenPortInput& in) {
  const int q = FindNthByteBounded(in.request, kMessageBufferSize, kFs, 2);
  if (q == 0 || q < in.p + 16) {
    cursor->failed = true;
    return;
  }
  AppendRequest(cursor, in, in.p, 38);
  AppendReplyField(cursor, in, 6, kReplySlotWidth);
  AppendStatusPiece(cursor, in);
  AppendRequest(cursor, in, in.p + 38, q - in.p - 16);
  AppendReplyField(cursor, in, 18, kReplySlotWidth);
}

}  // namespace

int AppendCrc16(unsigned char* text, int size) {
  unsigned crc = 0;
  int at = 1;
  while (at < size && text[at] != 0) {
    const unsigned char byte = text[at];
    crc = kCrc16Table.entry[((crc >> 8) ^ byte) & 0xFFu] ^ ((crc & 0xFFu) << 8);
    ++at;
    if (byte == kEtx) break;
  }
  if (size < 3 || at > size - 3) return 0;
  text[at] = static_cast<unsigned char>((crc >> 8) & 0xFFu);
  text[at + 1] = static_cast<unsigned char>(crc & 0xFFu);
  text[at + 2] = 0;
  return at + 2;
}

int BuildSaReversal(const unsigned char* request, const unsigned char* reply,
                    unsigned char* reversal) {
  return BuildEvenPort(request, reply, kStx, 'S', 'C', SaBody, reversal);
}

int BuildSiReversal(const unsigned char* request, const unsigned char* reply,
                    unsigned char* reversal) {
  return BuildEvenPort(request, reply, kStx, 'S', 'K', SiBody, reversal);
}

int BuildEvenPortDaReversal(const unsigned char* request, const unsigned char* reply,
                            unsigned char* reversal) {
  return BuildEvenPort(request, reply, kStx, 'D', 'C', DaBody, reversal);
}

int BuildBaReversal(const unsigned char* request, const unsigned char* reply,
                    unsigned char* reversal) {
  return BuildEvenPort(request, reply, kStx, 'b', 'c', BaBody, reversal);
}

int BuildBiReversal(const unsigned char* request, const unsigned char* reply,
                    unsigned char* reversal) {
  return BuildEvenPort(request, reply, kStx, 'b', 'k', BiBody, reversal);
}

int BuildA1E1Reversal(const unsigned char* request, const unsigned char* reply,
                      unsigned char* reversal) {
  return BuildEvenPort(request, reply, request[1], request[2], '3', A1E1Body, reversal);
}

}  // namespace authlink
