#include "authlink/client/exchange.h"

#include <cstring>

#include "authlink.h"
#include "authlink/client/sealed_frame.h"
#include "authlink/platform/clock.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// With a trace on, the time since the last mark goes to the step and the
// next step is timed from now; the bytes it moved are counted. Out of line:
// a 32-bit target would otherwise repeat its 64-bit sums at every step.
__attribute__((noinline)) void Lap(TraceSteps* steps, TracedStep step, int sent = 0,
                                   int received = 0) {
  if (steps == nullptr) return;
  const std::int64_t now = SteadyMicroseconds();
  std::int64_t* us = &steps->us[step];
  *us = (*us == kStepNotReached ? 0 : *us) + now - steps->mark_us;
  steps->mark_us = now;
  steps->bytes_sent += sent;
  steps->bytes_received += received;
}

void Stop(Exchange* exchange, ExchangeStep step, const StepResult& error) {
  exchange->stopped_at = step;
  exchange->error = error;
}

// Makes both frames: the key frame under the server's key and the sealed
// message. Returns kDone, or the step that failed.
ExchangeStep PrepareFrames(const ServerKey& server_key, const unsigned char* mark,
                           int mark_length, const unsigned char* message, int length,
                           Exchange* exchange, TraceSteps* steps) {
  const bool key_made = PrepareKeyFrame(server_key, &exchange->key, &exchange->key_frame);
  Lap(steps, kTracedKeyExchange);
  if (!key_made) return ExchangeStep::kPrepareKey;
  const bool sealed =
      SealFrame(&exchange->frame, &exchange->key, mark, mark_length, message, length) == 1;
  Lap(steps, kTracedRequest);
  return sealed ? ExchangeStep::kDone : ExchangeStep::kSealMessage;
}

// The steps after the connect; the caller closes the connection.
void Converse(NetSocket socket, const ReceiveLimit& limit, Acknowledgement acknowledgement,
              Exchange* exchange, TraceSteps* steps) {
  const StepResult key_sent = SendSessionKey(socket, &exchange->key_frame);
  const int key_bytes = kFrameLengthDigits + exchange->key_frame.body_length;
  Lap(steps, kTracedKeyExchange, Failed(key_sent) ? 0 : key_bytes);
  if (Failed(key_sent)) return Stop(exchange, ExchangeStep::kSendKey, key_sent);

  const StepResult sent = SendFrame(socket, exchange->frame);
  Lap(steps, kTracedRequest, Failed(sent) ? 0 : kFrameLengthDigits + exchange->frame.body_length);
  if (Failed(sent)) return Stop(exchange, ExchangeStep::kSendMessage, sent);

  const StepResult received = ReceiveSealedFrame(socket, &exchange->frame, exchange->reply,
                                                 &exchange->reply_length, &exchange->key, limit);
  // What a failed unsealing may have written is wiped with the frame's length.
  const int frame_length = exchange->frame.body_length;
  exchange->reply_frame_length = frame_length;
  Lap(steps, kTracedReply, 0, Failed(received) ? 0 : kFrameLengthDigits + frame_length);
  if (Failed(received)) return Stop(exchange, ExchangeStep::kReceiveReply, received);
  std::memset(exchange->reply + exchange->reply_length, 0,
              static_cast<std::size_t>(frame_length - exchange->reply_length));

  const StepResult acked = SendAck(socket);
  Lap(steps, kTracedAckEot, Failed(acked) ? 0 : 1);
  if (acknowledgement == Acknowledgement::kAckAndEot) {
    if (Failed(acked)) return Stop(exchange, ExchangeStep::kSendAck, acked);
    const StepResult eot = WaitForEot(socket, limit);
    Lap(steps, kTracedAckEot, 0, Failed(eot) ? 0 : 1);
    if (Failed(eot)) return Stop(exchange, ExchangeStep::kWaitEot, eot);
  }
  Stop(exchange, ExchangeStep::kDone, kStepDone);
}

}  // namespace

void RunExchange(const Endpoint& endpoint, const ServerKey& server_key, const unsigned char* mark,
                 int mark_length, const unsigned char* message, int length,
                 Acknowledgement acknowledgement, Exchange* exchange, TraceSteps* steps) {
  exchange->error = kStepDone;
  exchange->reply_frame_length = 0;
  exchange->reply_length = 0;
  exchange->key_frame.body_length = 0;
  exchange->frame.body_length = 0;
  std::memset(&exchange->key, 0, sizeof exchange->key);
  if (steps != nullptr) {
    for (std::int64_t& us : steps->us) us = kStepNotReached;
    steps->connect_attempts = steps->bytes_sent = steps->bytes_received = 0;
    steps->mark_us = SteadyMicroseconds();
  }
  // Both frames are made before the connect, so that they go out the moment
  // it is up and the server is not left waiting for them. When one cannot be
  // made, the connection is still made and closed without a frame, as when
  // the key exchange fails after the connect.
  const ExchangeStep unprepared =
      PrepareFrames(server_key, mark, mark_length, message, length, exchange, steps);
  // The socket may carry the EOT wait's limit from the start (one call
  // less); each read is still bounded by receive_timeout.
  const ReceiveLimit limit = ExchangeReceiveLimit(endpoint.receive_timeout);
  NetSocket socket = kInvalidSocket;
  const StepResult connected =
      ConnectToServer(endpoint.address, endpoint.port, limit.socket_ms / 1000,
                      endpoint.connect_retry, &socket,
                      steps != nullptr ? &steps->connect_attempts : nullptr);
  Lap(steps, kTracedConnect);
  if (Failed(connected)) {
    // The frames' times count only once there is a connection to send them on.
    if (steps != nullptr) {
      steps->us[kTracedKeyExchange] = steps->us[kTracedRequest] = kStepNotReached;
    }
    return Stop(exchange, ExchangeStep::kConnect, connected);
  }
  if (unprepared == ExchangeStep::kDone) {
    Converse(socket, limit, acknowledgement, exchange, steps);
  } else {
    Stop(exchange, unprepared, kStepDone);
  }
  CloseConnection(socket);
}

bool DeliverReversal(const Endpoint& endpoint, const ServerKey& server_key,
                     const unsigned char* reversal, int length, Exchange* exchange,
                     TraceSteps* steps) {
  RunExchange(endpoint, server_key, nullptr, 0, reversal, length, Acknowledgement::kAckOnly,
              exchange, steps);
  return exchange->stopped_at == ExchangeStep::kDone;
}

void WipeExchange(Exchange* exchange) {
  shared::SecureWipe(&exchange->key, sizeof exchange->key);
  shared::SecureWipe(exchange->reply, static_cast<std::size_t>(exchange->reply_frame_length));
  shared::SecureWipe(exchange->frame.bytes,
                     static_cast<std::size_t>(kFrameLengthDigits + exchange->frame.body_length));
  exchange->reply_frame_length = 0;
  exchange->reply_length = 0;
  exchange->frame.body_length = 0;
}

int OutcomeOf(ExchangeStep step) {
  switch (step) {
    case ExchangeStep::kConnect:
      return AUTHLINK_OUTCOME_NOT_CONNECTED;
    case ExchangeStep::kPrepareKey:
    case ExchangeStep::kSealMessage:
    case ExchangeStep::kSendKey:
    case ExchangeStep::kSendMessage:
      return AUTHLINK_OUTCOME_NOT_SENT;
    case ExchangeStep::kReceiveReply:
      return AUTHLINK_OUTCOME_NO_REPLY;
    case ExchangeStep::kSendAck:
    case ExchangeStep::kWaitEot:
      return AUTHLINK_OUTCOME_UNACKNOWLEDGED;
    case ExchangeStep::kDone:
      break;
  }
  return AUTHLINK_OUTCOME_COMPLETED;
}

}  // namespace authlink
