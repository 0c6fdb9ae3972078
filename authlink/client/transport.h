// TCP transport of the approval client: connecting (with the optional retry
// loop), whole-buffer sends and receives, the six-digit length-prefixed
// frame, and the ACK / EOT bytes that close a transaction.
//
// A failing step returns -1 (or kInvalidSocket) and writes one CP949 text
// into the transaction's error_text (kErrorTextSize bytes); "%d" there is
// the Winsock error code. A step that succeeds leaves error_text alone.
#ifndef AUTHLINK_CLIENT_TRANSPORT_H
#define AUTHLINK_CLIENT_TRANSPORT_H

#include "authlink/protocol/control_bytes.h"
#include "authlink/platform/net.h"

namespace authlink {

constexpr int kErrorTextSize = 128;
constexpr int kFrameLengthDigits = 6;
// A frame that is sent, length field included, fits the message buffer; a
// received body fills it up to the terminator.
constexpr int kMaxSentFrameBody = kMessageBufferSize - kFrameLengthDigits;
constexpr int kMaxReceivedFrameBody = kMessageBufferSize - 1;

constexpr int kConnectPasses = 3;
constexpr int kConnectAttemptsPerPass = 4;
constexpr int kConnectWaitMs = 500;
constexpr int kEotWaitMs = 3000;
constexpr int kEotReceiveSize = 8;

// Reported for a received length field outside 1..kMaxReceivedFrameBody.
constexpr int kNetErrorMessageSize = 10040;  // WSAEMSGSIZE
// Reported for a server_address that is not strict dotted-decimal IPv4.
constexpr int kNetErrorBadAddress = 10049;   // WSAEADDRNOTAVAIL

// The limits of a receive: whole_ms bounds each whole read (0: none), and
// socket_ms is the limit the socket itself carries (0: none). Where the
// socket's is the shorter, a recv that waits it out is made again until the
// whole limit runs out.
struct ReceiveLimit {
  int whole_ms;
  int socket_ms;
};

// A receive limit of seconds in milliseconds: 0 for none (seconds <= 0).
int ReceiveLimitMs(int seconds);

// The limits of an exchange with a receive_timeout of seconds: each read is
// bounded by it. Where a receive may be made again after its limit ran out
// (not Winsock) and the exchange's limit is longer than the EOT wait's 3 s
// (or none), the socket carries those 3 s from the start, so that the EOT
// wait finds its limit set.
ReceiveLimit ExchangeReceiveLimit(int receive_timeout);

// Connects to server_address:server_port (low 16 bits). connect_retry 0:
// one blocking connect (given up after about 21 s); otherwise up to 12
// non-blocking attempts, each with a 500 ms slot: one still under way is
// taken the moment it connects, a refused or failed one waits its slot out
// (messages are served all the while). The returned socket is blocking, with
// Nagle off and a receive limit of receive_timeout seconds (<= 0: no limit).
// On failure nothing stays open. *attempts (when not null) gets the number of
// connects tried.
NetSocket ConnectToServer(const char* server_address, int server_port, int receive_timeout,
                          int connect_retry, char* error_text, int* attempts = nullptr);

// All length bytes, or -1 with "Winsock 전송 오류 : %d".
int SendAll(NetSocket socket, const unsigned char* bytes, int length, char* error_text);

// Exactly length bytes, or -1 with "Winsock 수신 오류 : %d" (error or
// time-out) or "Winsock 수신 오류(EOF 수신)" (peer closed). The limit (by
// default the socket's own) bounds the whole read, however the bytes trickle
// in.
int ReceiveExact(NetSocket socket, unsigned char* buffer, int length, char* error_text,
                 const ReceiveLimit* limit = nullptr);

// A frame built or received in place: the six length digits, then the body,
// in one buffer with room for the longest body received (2048 bytes) or sent
// (kMaxSentFrameBody, a sealed body and its padding included).
constexpr int kFrameCapacity = kFrameLengthDigits + kMaxReceivedFrameBody;
struct Frame {
  unsigned char bytes[kFrameCapacity];
  int body_length;  // body bytes in use after the digits
};

inline unsigned char* FrameBody(Frame* frame) { return frame->bytes + kFrameLengthDigits; }
inline const unsigned char* FrameBody(const Frame& frame) {
  return frame.bytes + kFrameLengthDigits;
}

// Writes "%06d" of body_length in front of the body already in place. False
// (frame untouched) for a body longer than kMaxSentFrameBody or negative.
bool SetFrameLength(Frame* frame, int body_length);

// The digits and the body in one SendAll. 1 or -1 as SendAll; a body length
// outside 0..kMaxSentFrameBody is not sent (-1, error_text untouched).
int SendFrame(NetSocket socket, const Frame& frame, char* error_text);

// Receives one frame into *frame (the body at FrameBody; nothing is written
// beyond it). Returns N, or -1. A length field that does not read
// (atoi-style) as 1..kMaxReceivedFrameBody fails with
// "Winsock 수신 오류 : 10040" before any body byte is read. Each of its two
// reads is bounded as ReceiveExact's.
int ReceiveFrame(NetSocket socket, Frame* frame, char* error_text,
                 const ReceiveLimit* limit = nullptr);

// One ACK byte. 1, or -1 without a text.
int SendAck(NetSocket socket);

// Waits up to 3 s for the first byte(s): 1 when the first is EOT; -1 with
// "Winsock 수신 오류 : %d" on an error or time-out, -1 without a text on any
// other byte or a closed connection. The socket's limit is set to those 3 s
// (and stays so) unless limit says it carries them already.
int WaitForEot(NetSocket socket, char* error_text, const ReceiveLimit* limit = nullptr);

// Closes the socket and ends this connection's use of the socket library.
void CloseConnection(NetSocket socket);

// The Winsock-style code that a coded error text ends with (" : %d"); 0 for
// a text without one (EOF, or nothing written).
int ErrorCodeOfText(const char* error_text);

}  // namespace authlink

#endif
