#include "authlink/client/automatic_reversal.h"

#include <cstring>

#include "authlink.h"

#include "authlink/client/journal_delivery.h"
#include "authlink/client/sealed_frame.h"
#include "authlink/journal/delivered_marks.h"
#include "authlink/protocol/frame.h"
#include "authlink/protocol/find_nth_byte.h"
#include "authlink/reversal/kind1_reversal.h"
#include "authlink/reversal/kind2_kind3_reversal.h"
#include "shared/decimal_text.h"
#include "shared/secure_wipe.h"
#include "shared/stderr_line.h"

namespace authlink {

namespace {

// Where each reply form carries its refusal mark, or the kind-3 approval code.
constexpr int kOddPortStatusAt = 27;
constexpr int kEvenPortStatusAt = 14;
constexpr int kKind2StatusAt = 31;
constexpr int kKind3ApprovalAt = 42;
constexpr unsigned char kRefusalMark = 'X';

// An even-port reply is kept through its first ETX and the two check bytes.
constexpr int kEvenPortBytesAfterEtx = 2;
// A kind-3 reply gives its length in bytes 1..4, not counting its first five.
constexpr int kKind3LengthAt = 1;
constexpr int kKind3LengthDigits = 4;
constexpr int kKind3LengthNotCounted = 5;

static_assert(kReplyCopySize <= kMessageBufferSize, "the copy reads inside the receive buffer");

bool IsOddPort(int server_port) { return server_port % 2 != 0; }

// How many reply bytes the copy keeps. A kind-3 length that asks for more, or
// a frame longer than the buffer, keeps what the buffer holds.
int ReplyCopyLength(int message_kind, int server_port, const unsigned char* reply,
                    int reply_length) {
  int length = 0;
  switch (message_kind) {
    case 1:
      if (IsOddPort(server_port)) {
        length = reply_length;
      } else {
        length = FindNthByteBounded(reply, kMessageBufferSize, kEtx, 1) + kEvenPortBytesAfterEtx;
      }
      break;
    case 2:
    case 4:
      length = reply_length;
      break;
    case 3:
      length = kKind3LengthNotCounted +
               shared::ReadDecimal(reply + kKind3LengthAt, kKind3LengthDigits);
      break;
    default:
      break;
  }
  return length > kReplyCopySize ? kReplyCopySize : length;
}

// Byte at of the reply copy that keeps copy_length bytes of reply.
unsigned char CopyByte(const unsigned char* reply, int copy_length, int at) {
  return at < copy_length ? reply[at] : 0;
}

int BuildReversal(int message_kind, int server_port, const unsigned char* request,
                  const unsigned char* reply_copy, unsigned char* out) {
  std::memset(out, 0, kMessageBufferSize);
  if (message_kind == 1) return BuildKind1Reversal(out, request, reply_copy, server_port);
  if (message_kind == 3) return BuildKind3Reversal(out, request, reply_copy);
  return BuildKind2Reversal(out, request, reply_copy);
}

}  // namespace

void FillReplyCopy(int message_kind, int server_port, const unsigned char* receive_buffer,
                   int reply_length, unsigned char* reply_copy) {
  const int length = ReplyCopyLength(message_kind, server_port, receive_buffer, reply_length);
  const int kept = length > 0 ? length : 0;
  if (kept > 0 && reply_copy != receive_buffer) {
    std::memcpy(reply_copy, receive_buffer, static_cast<std::size_t>(kept));
  }
  std::memset(reply_copy + kept, 0, static_cast<std::size_t>(kReplyCopySize - kept));
}

bool ReversalDue(int message_kind, int server_port, const unsigned char* receive_buffer,
                 int reply_length) {
  const int kept = ReplyCopyLength(message_kind, server_port, receive_buffer, reply_length);
  switch (message_kind) {
    case 1: {
      const int status_at = IsOddPort(server_port) ? kOddPortStatusAt : kEvenPortStatusAt;
      return CopyByte(receive_buffer, kept, status_at) != kRefusalMark;
    }
    case 2:
    case 4:
      return CopyByte(receive_buffer, kept, kKind2StatusAt) != kRefusalMark;
    case 3:
      return CopyByte(receive_buffer, kept, kKind3ApprovalAt) == '0' &&
             CopyByte(receive_buffer, kept, kKind3ApprovalAt + 1) == '0';
    default:
      return false;
  }
}

int ReverseAfterFailedAck(const Endpoint& endpoint, const ServerKey& server_key,
                          int message_kind, const unsigned char* message, int message_length,
                          ReversalJournal* journal, Exchange* exchange) {
  // The decision and the copy read the reply as a cleared receive buffer.
  unsigned char* reply = exchange->reply;
  const int frame_length = exchange->reply_frame_length;
  std::memset(reply + frame_length, 0, static_cast<std::size_t>(kMessageBufferSize - frame_length));
  if (!ReversalDue(message_kind, endpoint.port, reply, frame_length)) return AUTHLINK_REVERSAL_NONE;

  // Built straight into the journal entry it may become.
  JournalEntry entry;
  {
    // The request is laid out in the exchange's frame and the reply copy
    // made over the reply itself, which they have done with: the exchange
    // is wiped right after.
    static_assert(sizeof exchange->frame.bytes >= kMessageBufferSize, "room for the request");
    static_assert(sizeof exchange->reply == kReplyCopySize, "the copy fills the reply's buffer");
    unsigned char* request = exchange->frame.bytes;
    std::memset(request, 0, kMessageBufferSize);
    request[0] = kRequestMark;
    std::memcpy(request + 1, message, static_cast<std::size_t>(message_length));
    FillReplyCopy(message_kind, endpoint.port, reply, frame_length, reply);
    entry.length = BuildReversal(message_kind, endpoint.port, request, reply, entry.reversal);
    shared::SecureWipe(request, static_cast<std::size_t>(message_length + 1));
    shared::SecureWipe(reply, kReplyCopySize);
  }
  WipeExchange(exchange);
  const int length = entry.length;

  // No reversal for the code still goes out, as an empty sealed message, and
  // is never kept; nor is one too long ever to be sealed.
  const bool keep = journal != nullptr && length > 0 && length <= kMaxSealedPlaintext;
  bool full = false;
  JournalClaim claim = kNoJournalClaim;
  const bool kept =
      keep && StoreDueReversal(journal, endpoint, message_kind, &entry, &claim, &full);
  const bool delivered =
      DeliverReversal(endpoint, server_key, entry.reversal, length, exchange, nullptr);
  int result = AUTHLINK_REVERSAL_DELIVERED;
  if (length == 0) {
    result = AUTHLINK_REVERSAL_EMPTY;
  } else if (delivered) {
    if (kept) SettleDelivered(journal, entry, &claim);
  } else if (kept) {
    ReleaseClaim(&claim);
    result = AUTHLINK_REVERSAL_PENDING;
  } else {
    result = AUTHLINK_REVERSAL_LOST;
    const char* why = length > kMaxSealedPlaintext ? "too long to be sent"
                      : journal == nullptr          ? "no reversal journal"
                      : full                        ? "the reversal journal is full"
                                                    : "the reversal journal cannot be written";
    shared::WriteStderrLine("authlink",
                            "the reversal of a kind-%d transaction to %s:%d was not delivered "
                            "and is lost: %s",
                            message_kind, endpoint.address, endpoint.port & 0xFFFF, why);
  }
  shared::SecureWipe(entry.reversal, static_cast<std::size_t>(length));
  return result;
}

}  // namespace authlink
