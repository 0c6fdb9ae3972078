// One exchange with the approval server on a connection of its own: connect,
// key frame, one sealed message, the sealed reply, then the acknowledgement.
// The transaction, its automatic reversal and the journal's delivery all run
// through it, each step in turn so that a failure says where it happened.
#ifndef AUTHLINK_CLIENT_EXCHANGE_H
#define AUTHLINK_CLIENT_EXCHANGE_H

#include "authlink/client/server_key_cache.h"
#include "authlink/client/session_key.h"
#include "authlink/client/trace_steps.h"
#include "authlink/client/transport.h"

namespace authlink {

// Where and how to reach the server.
struct Endpoint {
  const char* address;  // dotted-decimal IPv4 text
  int port;             // low 16 bits; for kind 1 its parity picks the reversal form
  int receive_timeout;  // seconds; 0 or less: none
  int connect_retry;    // 0: one blocking connect; else the retry loop
};

// What follows the reply: the transaction sends ACK and waits for EOT; a
// reversal sends ACK without looking at its outcome and waits for nothing.
enum class Acknowledgement { kAckAndEot, kAckOnly };

// The step an exchange stopped at; kDone when every step succeeded.
enum class ExchangeStep {
  kConnect,       // no connection
  kPrepareKey,    // the random source or RSA failed
  kSealMessage,   // the message could not be sealed
  kSendKey,       // the key frame's send failed
  kSendMessage,   // the message frame's send failed
  kReceiveReply,  // no usable reply frame (receive, length field, unsealing)
  kSendAck,       // the ACK send failed
  kWaitEot,       // no EOT
  kDone,
};

struct Exchange {
  ExchangeStep stopped_at;
  StepResult error;  // what the failing step met; kStepDone when none did
  // The unsealed reply: reply_length bytes, then zeros up to the reply's frame
  // length N; nothing beyond N is written.
  int reply_frame_length;
  int reply_length;
  unsigned char reply[kMessageBufferSize];
  SessionKey key;
  KeyFrame key_frame;
  Frame frame;  // the sealed message, then the sealed reply
};

// Runs one exchange of the message mark + message (mark_length may be 0).
// With steps (a trace is on) the exchange times its steps and counts its
// bytes there; without, it reads no clock.
void RunExchange(const Endpoint& endpoint, const ServerKey& server_key, const unsigned char* mark,
                 int mark_length, const unsigned char* message, int length,
                 Acknowledgement acknowledgement, Exchange* exchange, TraceSteps* steps);

// Sends a reversal (an empty one included) as a message of its own. True when
// the server's sealed reply came, which the ACK then answers.
bool DeliverReversal(const Endpoint& endpoint, const ServerKey& server_key,
                     const unsigned char* reversal, int length, Exchange* exchange,
                     TraceSteps* steps);

// What the caller is told after each step an exchange stopped at
// (AUTHLINK_OUTCOME_*).
int OutcomeOf(ExchangeStep step);

// Wipes what the last exchange wrote into the record.
void WipeExchange(Exchange* exchange);

}  // namespace authlink

#endif
