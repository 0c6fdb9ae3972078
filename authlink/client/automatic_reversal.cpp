#include "authlink/client/automatic_reversal.h"

#include <cstring>

#include "authlink/client/sealed_frame.h"
#include "authlink/client/session_key.h"
#include "authlink/client/transport.h"
#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"
#include "authlink/reversal/kind1_reversal.h"
#include "authlink/reversal/kind2_kind3_reversal.h"
#include "shared/secure_wipe.h"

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

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number in text[0..count-1] read the way atoi reads it: leading white
// space, an optional sign, then digits up to the first other character.
int ReadNumber(const unsigned char* text, int count) {
  int at = 0;
  while (at < count && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < count && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int value = 0;
  while (at < count && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return negative ? -value : value;
}

// How many reply bytes the copy keeps.
int ReplyCopyLength(int message_kind, int server_port, const unsigned char* reply,
                    int reply_length) {
  switch (message_kind) {
    case 1:
      if (IsOddPort(server_port)) return reply_length;
      return FindNthByteBounded(reply, kMessageBufferSize, kEtx, 1) + kEvenPortBytesAfterEtx;
    case 2:
    case 4:
      return reply_length;
    case 3:
      return kKind3LengthNotCounted + ReadNumber(reply + kKind3LengthAt, kKind3LengthDigits);
    default:
      return 0;
  }
}

bool WantsReversal(int message_kind, int server_port, const unsigned char* reply_copy) {
  switch (message_kind) {
    case 1:
      return reply_copy[IsOddPort(server_port) ? kOddPortStatusAt : kEvenPortStatusAt] !=
             kRefusalMark;
    case 2:
    case 4:
      return reply_copy[kKind2StatusAt] != kRefusalMark;
    case 3:
      return reply_copy[kKind3ApprovalAt] == '0' && reply_copy[kKind3ApprovalAt + 1] == '0';
    default:
      return false;
  }
}

}  // namespace

void FillReplyCopy(int message_kind, int server_port, const unsigned char* receive_buffer,
                   int reply_length, unsigned char* reply_copy) {
  std::memset(reply_copy, 0, kReplyCopySize);
  int length = ReplyCopyLength(message_kind, server_port, receive_buffer, reply_length);
  // A kind-3 length that asks for more, or a frame longer than the buffer,
  // keeps what the buffer holds.
  if (length > kReplyCopySize) length = kReplyCopySize;
  if (length > 0) std::memcpy(reply_copy, receive_buffer, static_cast<unsigned>(length));
}

void SendReversal(const char* server_address, int server_port, const unsigned char* reversal,
                  int length, int receive_timeout, int connect_retry) {
  char error_text[kErrorTextSize] = {};
  const NetSocket socket =
      ConnectToServer(server_address, server_port, receive_timeout, connect_retry, error_text);
  if (socket == kInvalidSocket) return;

  SessionKey key;
  std::memset(&key, 0, sizeof key);
  unsigned char discarded[kMessageBufferSize] = {};
  if (SendSessionKey(socket, &key, error_text) == 1 &&
      SendSealedFrame(socket, reversal, length, &key, error_text) == 1 &&
      ReceiveSealedFrame(socket, discarded, &key, error_text) >= 0) {
    (void)SendAck(socket);  // the server's EOT is not awaited
  }
  CloseConnection(socket);
  shared::SecureWipe(&key, sizeof key);
  shared::SecureWipe(discarded, sizeof discarded);
}

void ReverseAfterFailedAck(const char* server_address, int server_port, int message_kind,
                           const unsigned char* request, const unsigned char* reply_copy,
                           unsigned char* reversal_buffer, int receive_timeout,
                           int connect_retry) {
  if (!WantsReversal(message_kind, server_port, reply_copy)) return;
  std::memset(reversal_buffer, 0, kMessageBufferSize);
  int length = 0;
  if (message_kind == 1) {
    length = BuildKind1Reversal(reversal_buffer, request, reply_copy, server_port);
  } else if (message_kind == 3) {
    length = BuildKind3Reversal(reversal_buffer, request, reply_copy);
  } else {
    length = BuildKind2Reversal(reversal_buffer, request, reply_copy);
  }
  // No reversal for the code still goes out, as an empty sealed message.
  SendReversal(server_address, server_port, reversal_buffer, length, receive_timeout,
               connect_retry);
}

}  // namespace authlink
