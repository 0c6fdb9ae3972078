#include "authlink/reversal/odd_port_reversal.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"
#include "authlink/reversal/message_cursor.h"

namespace authlink {

namespace {

constexpr int kReplyStatusEnd = 28;  // R starts right after the status byte 27
constexpr int kStatusPieceWidth = 6;
constexpr int kCaTrailingSpaces = 6;

// bq works on fixed positions.
constexpr int kBqHeadLength = 105;
constexpr int kBqReplyNeeded = 159;
constexpr int kBqTailLimit = 142;

struct CodePair {
  char request[3];
  char reversal[3];
};

constexpr CodePair kCodePairs[] = {
    {"ba", "bc"}, {"bi", "bk"}, {"b0", "b2"}, {"b4", "b6"}, {"la", "lc"},
    {"li", "lk"}, {"MA", "MC"}, {"pa", "pc"}, {"ya", "yc"}, {"ha", "hc"},
};

struct OddPortInput {
  const unsigned char* request;
  const unsigned char* reply;
  int p;
};

void AppendRequest(MessageCursor* cursor, const OddPortInput& in, int first, int count) {
  AppendRange(cursor, in.request, kMessageBufferSize, first, count);
}

void AppendReply(MessageCursor* cursor, const OddPortInput& in, int first, int count) {
  AppendRange(cursor, in.reply, kMessageBufferSize, first, count);
}

using OddPortBody = void (*)(MessageCursor*, const OddPortInput&);

// Request bytes 0 and 1, the code, the request's first field, the body, ETX CR.
int BuildOddPort(const unsigned char* request, const unsigned char* reply, const char* code,
                 OddPortBody body, unsigned char* reversal) {
  const int p = FindNthByteBounded(request, kMessageBufferSize, kFs, 1);
  if (p < 5) return 0;
  const OddPortInput in{request, reply, p};

  unsigned char work[kKind1WorkingSize] = {};
  MessageCursor cursor = StartCursor(work, kKind1WorkingSize, 0);
  AppendRequest(&cursor, in, 0, 2);
  AppendBytes(&cursor, reinterpret_cast<const unsigned char*>(code), 2);
  AppendRequest(&cursor, in, 4, p - 4);
  body(&cursor, in);
  AppendByte(&cursor, kEtx);
  AppendByte(&cursor, kCr);
  if (cursor.failed) return 0;
  std::memcpy(reversal, work, static_cast<unsigned>(cursor.length));
  return cursor.length;
}

void LongCaBody(MessageCursor* cursor, const OddPortInput& in) {
  AppendRequest(cursor, in, in.p, 20);
  AppendRequest(cursor, in, in.p + 29, 18);
  AppendReply(cursor, in, 70, 8);
  AppendReply(cursor, in, kReplyStatusEnd, kStatusPieceWidth);
  AppendRequest(cursor, in, in.p + 47, 20);
  AppendFill(cursor, ' ', kCaTrailingSpaces);
}

void CaBody(MessageCursor* cursor, const OddPortInput& in) {
  AppendRequest(cursor, in, in.p, 38);
  AppendReply(cursor, in, 70, 8);
  AppendReply(cursor, in, kReplyStatusEnd, kStatusPieceWidth);
  AppendRequest(cursor, in, in.p + 38, 20);
  AppendFill(cursor, ' ', kCaTrailingSpaces);
}

void DaBody(MessageCursor* cursor, const OddPortInput& in) {
  AppendRequest(cursor, in, in.p, 38);
  AppendReply(cursor, in, 70, 12);
  AppendReply(cursor, in, kReplyStatusEnd, kStatusPieceWidth);
  AppendRequest(cursor, in, in.p + 38, 26);
}

void CodePairBody(MessageCursor* cursor, const OddPortInput& in) {
  AppendRequest(cursor, in, in.p, 11);
  AppendReply(cursor, in, 70, 12);
  AppendReply(cursor, in, kReplyStatusEnd, kStatusPieceWidth);
  AppendRequest(cursor, in, in.p + 29, 42);
}

}  // namespace

int BuildLongCaReversal(const unsigned char* request, const unsigned char* reply,
                        unsigned char* reversal) {
  return BuildOddPort(request, reply, "CC", LongCaBody, reversal);
}

int BuildCaReversal(const unsigned char* request, const unsigned char* reply,
                    unsigned char* reversal) {
  return BuildOddPort(request, reply, "CC", CaBody, reversal);
}

int BuildOddPortDaReversal(const unsigned char* request, const unsigned char* reply,
                           unsigned char* reversal) {
  return BuildOddPort(request, reply, "DC", DaBody, reversal);
}

int BuildCodePairReversal(const unsigned char* request, const unsigned char* reply,
                          unsigned char* reversal) {
  for (const CodePair& row : kCodePairs) {
    if (request[2] == static_cast<unsigned char>(row.request[0]) &&
        request[3] == static_cast<unsigned char>(row.request[1])) {
      return BuildOddPort(request, reply, row.reversal, CodePairBody, reversal);
    }
  }
  return 0;
}

int BuildBqReversal(const unsigned char* request, const unsigned char* reply,
                    unsigned char* reversal) {
  const int request_length = TextLength(request, kMessageBufferSize);
  if (request_length < kBqHeadLength) return 0;
  if (TextLength(reply, kMessageBufferSize) < kBqReplyNeeded) return 0;
  int tail = request_length - kBqHeadLength;
  if (tail > kBqTailLimit) tail = kBqTailLimit;

  unsigned char work[kKind1WorkingSize] = {};
  MessageCursor cursor = StartCursor(work, kKind1WorkingSize, 0);
  AppendRange(&cursor, request, kMessageBufferSize, 0, kBqHeadLength);
  AppendRange(&cursor, reply, kMessageBufferSize, 71, 9);
  AppendRange(&cursor, reply, kMessageBufferSize, 147, 12);
  AppendRange(&cursor, reply, kMessageBufferSize, kReplyStatusEnd, kStatusPieceWidth);
  AppendRange(&cursor, request, kMessageBufferSize, kBqHeadLength, tail);
  if (cursor.failed) return 0;
  work[2] = 'b';
  work[3] = 's';
  std::memcpy(reversal, work, static_cast<unsigned>(cursor.length));
  return cursor.length;
}

}  // namespace authlink
