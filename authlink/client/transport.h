// TCP transport of the approval client: connecting (with the optional retry
// loop), whole-buffer sends and receives, frames, and the ACK / EOT bytes
// that close a transaction. Each step returns what it met and the
// Winsock-style code; the texts the caller sees are the transaction's.
#ifndef AUTHLINK_CLIENT_TRANSPORT_H
#define AUTHLINK_CLIENT_TRANSPORT_H

#include "authlink/platform/net.h"
#include "authlink/protocol/frame.h"

namespace authlink {

constexpr int kConnectPasses = 3;
constexpr int kConnectAttemptsPerPass = 4;
constexpr int kConnectWaitMs = 500;
constexpr int kEotWaitMs = 3000;
constexpr int kEotReceiveSize = 8;

// Reported for a received length field outside 1..kMaxReceivedFrameBody.
constexpr int kNetErrorMessageSize = 10040;  // WSAEMSGSIZE
// Reported for a server_address that is not strict dotted-decimal IPv4.
constexpr int kNetErrorBadAddress = 10049;   // WSAEADDRNOTAVAIL

// What a step met. Each failure has its own text in the caller's error
// reply, or none.
enum class Fault : unsigned char {
  kNone,        // the step went through
  kStartup,     // the socket library did not start (no text)
  kSocket,      // no socket could be made
  kConnect,     // no connection, or no IPv4 address to connect to
  kSend,        // a send failed
  kUnsendable,  // a frame whose length cannot be sent (no text)
  kAckUnsent,   // the ACK's send failed (no text)
  kReceive,     // a receive failed or timed out, or a length field is out of range
  kPeerClosed,  // the peer closed before every byte came
  kNotEot,      // another byte than EOT, or a close, ended the EOT wait (no text)
  kUnsealed,    // a received body that does not unseal (no text)
};

// A step's result: the fault and its code (0 when the fault has none).
struct StepResult {
  Fault fault;
  int code;
};
constexpr StepResult kStepDone = {Fault::kNone, 0};
inline bool Failed(const StepResult& result) { return result.fault != Fault::kNone; }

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

// Connects to server_address:server_port (low 16 bits) into *socket.
// connect_retry 0: one blocking connect (given up after about 21 s);
// otherwise up to 12 non-blocking attempts, each with a 500 ms slot: one
// still under way is taken the moment it connects, a refused or failed one
// waits its slot out (messages are served all the while). The socket is
// blocking, with Nagle off and a receive limit of receive_timeout seconds
// (<= 0: no limit). On failure *socket is kInvalidSocket and nothing stays
// open. *attempts (when not null) gets the number of connects tried.
StepResult ConnectToServer(const char* server_address, int server_port, int receive_timeout,
                           int connect_retry, NetSocket* socket, int* attempts);

// All length bytes (kSend on failure).
StepResult SendAll(NetSocket socket, const unsigned char* bytes, int length);

// Exactly length bytes, however they trickle in, within the limit: kReceive
// on an error or when the limit runs out, kPeerClosed when the peer closes.
StepResult ReceiveExact(NetSocket socket, unsigned char* buffer, int length,
                        const ReceiveLimit& limit);

// The digits and the body in one SendAll; a body length outside
// 0..kMaxSentFrameBody is not sent (kUnsendable).
StepResult SendFrame(NetSocket socket, const Frame& frame);

// Receives one frame into *frame (the body at FrameBody, its length in
// body_length; nothing is written beyond it). A length field that
// ReadFrameLength refuses fails with kReceive and kNetErrorMessageSize before
// any body byte is read. Each of its two reads is bounded by the limit.
StepResult ReceiveFrame(NetSocket socket, Frame* frame, const ReceiveLimit& limit);

// One ACK byte.
StepResult SendAck(NetSocket socket);

// Waits up to 3 s for the first byte(s): done when the first is EOT. The
// socket's limit is set to those 3 s (and stays so) unless the limit says it
// carries them already.
StepResult WaitForEot(NetSocket socket, const ReceiveLimit& limit);

// Closes the socket and ends this connection's use of the socket library.
void CloseConnection(NetSocket socket);

}  // namespace authlink

#endif
