#include "authlink/reversal/kind1_reversal.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"
#include "authlink/reversal/message_cursor.h"

namespace authlink {

namespace {

// ---- the check value of the even-port form ----------------------------------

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

// ---- layouts ------------------------------------------------------------------

// Where one body piece comes from. Request positions count from p, the
// position after the request's first FS (105 in the fixed-head form); reply
// positions are absolute.
enum class From : unsigned char {
  kEnd,            // no more pieces
  kRequest,        // request[p+at .. p+at+width-1]
  kRequestToEtx,   // request[p+at ..] up to, not including, its first ETX
  kRequestToFs2,   // request[p+at .. q+width-1], q the position after its 2nd FS
  kRequestText,    // request[p+at ..] to the end of its text, at most width bytes
  kReply,          // reply[at .. at+width-1]
  kReplyText,      // reply[at .. at+width-1], which must lie inside the reply's text
  kReplyField,     // reply field `at`, at its own length, or in a slot of width spaces
  kSpaces,         // width spaces
};

struct Piece {
  From from;
  int at;
  int width;
};

constexpr Piece Request(int at, int width) { return {From::kRequest, at, width}; }
constexpr Piece RequestToEtx(int at) { return {From::kRequestToEtx, at, 0}; }
constexpr Piece RequestToFs2(int at, int after_fs2) { return {From::kRequestToFs2, at, after_fs2}; }
constexpr Piece RequestText(int at, int most) { return {From::kRequestText, at, most}; }
constexpr Piece Reply(int at, int width) { return {From::kReply, at, width}; }
constexpr Piece ReplyText(int at, int width) { return {From::kReplyText, at, width}; }
constexpr Piece ReplyField(int k, int slot = 0) { return {From::kReplyField, k, slot}; }
constexpr Piece Spaces(int width) { return {From::kSpaces, 0, width}; }

// What the pieces are wrapped in: the head before them and the bytes after.
enum class Envelope : unsigned char {
  kEvenPort,   // '2', STX, code, request[4..p-1], body, ETX, CRC-16 high byte first
  kOddPort,    // request[0..1], code, request[4..p-1], body, ETX, CR
  kFixedHead,  // request[0..1], code, request[4..104], body (bq)
};

constexpr int kMaxPieces = 6;
constexpr int kFixedHeadLength = 105;
// Every well-formed kind-1 reversal fits in the working text.
constexpr int kKind1WorkingSize = 1024;

struct Layout {
  Envelope envelope;
  Piece pieces[kMaxPieces];
  bool keeps_byte1 = false;  // even port: the request's byte 1 in place of STX
};

// R, the six bytes after the reply's status byte, and reply field 6.
constexpr Piece kEvenR = Reply(15, 6);
constexpr Piece kOddR = Reply(28, 6);
constexpr Piece kF6 = ReplyField(6);

constexpr Layout kSa{Envelope::kEvenPort, {Request(0, 38), kF6, kEvenR, Request(38, 12)}};
constexpr Layout kSi{Envelope::kEvenPort, {Request(0, 20), kF6, kEvenR, Request(20, 12)}};
constexpr Layout kEvenDa{Envelope::kEvenPort, {Request(0, 36), kF6, kEvenR}};
constexpr Layout kBa{Envelope::kEvenPort, {Request(0, 9), kF6, kEvenR, Request(9, 8)}};
constexpr Layout kBi{Envelope::kEvenPort,
                     {Request(0, 9), kF6, kEvenR, Request(9, 8), RequestToEtx(17)}};
constexpr Layout kA1E1{Envelope::kEvenPort,
                       {Request(0, 38), ReplyField(6, 12), kEvenR, RequestToFs2(38, 22),
                        ReplyField(18, 12)},
                       /*keeps_byte1=*/true};

constexpr Layout kLongCa{Envelope::kOddPort, {Request(0, 20), Request(29, 18), Reply(70, 8), kOddR,
                                              Request(47, 20), Spaces(6)}};
constexpr Layout kCa{Envelope::kOddPort,
                     {Request(0, 38), Reply(70, 8), kOddR, Request(38, 20), Spaces(6)}};
constexpr Layout kOddDa{Envelope::kOddPort,
                        {Request(0, 38), Reply(70, 12), kOddR, Request(38, 26)}};
constexpr Layout kCodePair{Envelope::kOddPort,
                           {Request(0, 11), Reply(70, 12), kOddR, Request(29, 42)}};
// The request's own closing bytes travel in its last piece.
constexpr Layout kBq{Envelope::kFixedHead,
                     {ReplyText(71, 9), ReplyText(147, 12), ReplyText(28, 6), RequestText(0, 142)}};

struct Kind1Row {
  char code[3];
  char reversal_code[3];
  const Layout* layout;
  int etx_at = -1;  // when >= 0, the row holds only if the request's first ETX is here
};

constexpr int kLongCaEtxAt = 299;

constexpr Kind1Row kOddPortRows[] = {
    {"CA", "CC", &kLongCa, kLongCaEtxAt}, {"CA", "CC", &kCa},       {"DA", "DC", &kOddDa},
    {"ba", "bc", &kCodePair},             {"bi", "bk", &kCodePair}, {"b0", "b2", &kCodePair},
    {"b4", "b6", &kCodePair},             {"la", "lc", &kCodePair}, {"li", "lk", &kCodePair},
    {"MA", "MC", &kCodePair},             {"pa", "pc", &kCodePair}, {"ya", "yc", &kCodePair},
    {"ha", "hc", &kCodePair},             {"bq", "bs", &kBq},
};

constexpr Kind1Row kEvenPortRows[] = {
    {"SA", "SC", &kSa},   {"SI", "SK", &kSi},   {"DA", "DC", &kEvenDa}, {"ba", "bc", &kBa},
    {"bi", "bk", &kBi},   {"A1", "A3", &kA1E1}, {"B1", "B3", &kA1E1},   {"C1", "C3", &kA1E1},
    {"D1", "D3", &kA1E1}, {"E1", "E3", &kA1E1},
};

// ---- reading a layout ---------------------------------------------------------

struct Kind1Input {
  const unsigned char* request;
  const unsigned char* reply;
  int p;
};

// request[first .. end-1]; an end before first fails.
void AppendRequestUntil(MessageCursor* cursor, const Kind1Input& in, int first, int end) {
  AppendMessageRange(cursor, in.request, first, end - first);
}

void AppendPiece(MessageCursor* cursor, const Piece& piece, const Kind1Input& in) {
  const int first = in.p + piece.at;
  switch (piece.from) {
    case From::kEnd:
      return;
    case From::kRequest:
      AppendMessageRange(cursor, in.request, first, piece.width);
      return;
    case From::kRequestToEtx: {
      const int etx_after = FindNthByteBounded(in.request, kMessageBufferSize, kEtx, 1);
      if (etx_after == 0) break;
      AppendRequestUntil(cursor, in, first, etx_after - 1);
      return;
    }
    case From::kRequestToFs2: {
      const int q = FindNthByteBounded(in.request, kMessageBufferSize, kFs, 2);
      if (q == 0) break;
      AppendRequestUntil(cursor, in, first, q + piece.width);
      return;
    }
    case From::kRequestText: {
      int end = TextLength(in.request, kMessageBufferSize);
      if (end > first + piece.width) end = first + piece.width;
      AppendRequestUntil(cursor, in, first, end);
      return;
    }
    case From::kReplyText:
      if (TextLength(in.reply, kMessageBufferSize) < piece.at + piece.width) break;
      AppendMessageRange(cursor, in.reply, piece.at, piece.width);
      return;
    case From::kReply:
      AppendMessageRange(cursor, in.reply, piece.at, piece.width);
      return;
    case From::kReplyField: {
      TextField field{};
      if (!FindField(in.reply, kMessageBufferSize, piece.at, &field)) break;
      if (piece.width > 0) {
        AppendSlot(cursor, in.reply, kMessageBufferSize, field.first, field.length, piece.width);
      } else {
        AppendMessageRange(cursor, in.reply, field.first, field.length);
      }
      return;
    }
    case From::kSpaces:
      AppendFill(cursor, ' ', piece.width);
      return;
  }
  cursor->failed = true;
}

template <int N>
const Kind1Row* FindRow(const Kind1Row (&rows)[N], const unsigned char* request) {
  for (const Kind1Row& row : rows) {
    if (request[2] != static_cast<unsigned char>(row.code[0]) ||
        request[3] != static_cast<unsigned char>(row.code[1])) {
      continue;
    }
    if (row.etx_at < 0 ||
        FindNthByteBounded(request, kMessageBufferSize, kEtx, 1) == row.etx_at + 1) {
      return &row;
    }
  }
  return nullptr;
}

// Builds the row's reversal into out; returns its length, or 0 with out
// untouched.
int BuildFromRow(const Kind1Row& row, unsigned char* out, const unsigned char* request,
                 const unsigned char* reply) {
  const Layout& layout = *row.layout;
  int p = kFixedHeadLength;
  if (layout.envelope != Envelope::kFixedHead) {
    p = FindNthByteBounded(request, kMessageBufferSize, kFs, 1);
    if (p < 5) return 0;
  }
  const Kind1Input in{request, reply, p};

  // The even form's working text starts at STX: the check value covers what
  // follows it, and the request's '2' goes in front when it is copied out.
  const bool even = layout.envelope == Envelope::kEvenPort;
  unsigned char work[kKind1WorkingSize] = {};
  MessageCursor cursor = StartCursor(work, kKind1WorkingSize, 0);
  if (!even) AppendByte(&cursor, request[0]);
  AppendByte(&cursor, even && !layout.keeps_byte1 ? kStx : request[1]);
  AppendBytes(&cursor, reinterpret_cast<const unsigned char*>(row.reversal_code), 2);
  AppendRequestUntil(&cursor, in, 4, p);
  for (const Piece& piece : layout.pieces) AppendPiece(&cursor, piece, in);
  if (layout.envelope != Envelope::kFixedHead) AppendByte(&cursor, kEtx);
  if (layout.envelope == Envelope::kOddPort) AppendByte(&cursor, kCr);
  if (cursor.failed) return 0;

  if (!even) {
    std::memcpy(out, work, static_cast<std::size_t>(cursor.length));
    return cursor.length;
  }
  const int end = AppendCrc16(work, kKind1WorkingSize);
  // A zero byte before ETX leaves the check value short of it.
  if (end < 4 || work[end - 3] != kEtx) return 0;
  out[0] = request[0];
  std::memcpy(out + 1, work, static_cast<std::size_t>(end));
  return end + 1;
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

int BuildKind1Reversal(unsigned char* out, const unsigned char* request,
                       const unsigned char* reply, int server_port) {
  const Kind1Row* row = server_port % 2 != 0 ? FindRow(kOddPortRows, request)
                                             : FindRow(kEvenPortRows, request);
  return row == nullptr ? 0 : BuildFromRow(*row, out, request, reply);
}

}  // namespace authlink
