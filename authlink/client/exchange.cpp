#include "authlink/client/exchange.h"

#include <cstring>

#include "authlink/client/sealed_frame.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// The lap that the time of a step goes to.
std::int64_t* LapOf(ExchangeTiming* timing, ExchangeStep step) {
  switch (step) {
    case ExchangeStep::kConnect:
      return &timing->connect_us;
    case ExchangeStep::kPrepareKey:
    case ExchangeStep::kSendKey:
      return &timing->key_exchange_us;
    case ExchangeStep::kSealMessage:
    case ExchangeStep::kSendMessage:
      return &timing->request_us;
    case ExchangeStep::kReceiveReply:
      return &timing->reply_us;
    case ExchangeStep::kSendAck:
    case ExchangeStep::kWaitEot:
    case ExchangeStep::kDone:
      break;
  }
  return &timing->ack_eot_us;
}

// A step went through: its time, and the bytes it moved.
void Passed(Exchange* exchange, ExchangeStep step, int sent = 0, int received = 0) {
  ExchangeTiming* timing = &exchange->timing;
  AddLap(LapOf(timing, step), &timing->lap_start);
  timing->bytes_sent += sent;
  timing->bytes_received += received;
}

// Records the failing step (its time too) with the code its text carries
// (or, for the ACK, which writes none, the socket's own).
void Stop(Exchange* exchange, ExchangeStep step, int code) {
  Passed(exchange, step);
  exchange->stopped_at = step;
  exchange->error_code = code;
}

void Stop(Exchange* exchange, ExchangeStep step) {
  Stop(exchange, step, ErrorCodeOfText(exchange->error_text));
}

// Makes both frames: the key frame under the server's key and the sealed
// message. Returns kDone, or the step that failed. The time each took goes to
// *key_us and *seal_us, which count only once the connect has been made.
ExchangeStep PrepareFrames(const ServerKey& server_key, const unsigned char* mark,
                           int mark_length, const unsigned char* message, int length,
                           Exchange* exchange, std::int64_t* key_us, std::int64_t* seal_us) {
  std::int64_t* lap_start = &exchange->timing.lap_start;
  const bool key_made = PrepareKeyFrame(server_key, &exchange->key, &exchange->key_frame);
  AddLap(key_us, lap_start);
  if (!key_made) return ExchangeStep::kPrepareKey;
  const bool sealed =
      SealFrame(&exchange->frame, &exchange->key, mark, mark_length, message, length) == 1;
  AddLap(seal_us, lap_start);
  return sealed ? ExchangeStep::kDone : ExchangeStep::kSealMessage;
}

// The steps after the connect; the caller closes the connection.
void Converse(NetSocket socket, const ReceiveLimit& limit, Acknowledgement acknowledgement,
              Exchange* exchange) {
  if (SendSessionKey(socket, &exchange->key_frame, exchange->error_text) != 1) {
    return Stop(exchange, ExchangeStep::kSendKey);
  }
  Passed(exchange, ExchangeStep::kSendKey, kFrameLengthDigits + exchange->key_frame.body_length);
  if (SendFrame(socket, exchange->frame, exchange->error_text) != 1) {
    return Stop(exchange, ExchangeStep::kSendMessage);
  }
  Passed(exchange, ExchangeStep::kSendMessage, kFrameLengthDigits + exchange->frame.body_length);
  const int frame_length = ReceiveSealedFrame(socket, &exchange->frame, exchange->reply,
                                              &exchange->reply_length, &exchange->key,
                                              exchange->error_text, &limit);
  if (frame_length < 0) {
    // What a failed unsealing may have written is wiped with the frame's length.
    exchange->reply_frame_length = exchange->frame.body_length;
    return Stop(exchange, ExchangeStep::kReceiveReply);
  }
  Passed(exchange, ExchangeStep::kReceiveReply, 0, kFrameLengthDigits + frame_length);
  exchange->reply_frame_length = frame_length;
  std::memset(exchange->reply + exchange->reply_length, 0,
              static_cast<std::size_t>(frame_length - exchange->reply_length));
  const bool ack_sent = SendAck(socket) == 1;
  if (ack_sent) Passed(exchange, ExchangeStep::kSendAck, 1);
  if (acknowledgement == Acknowledgement::kAckAndEot) {
    if (!ack_sent) return Stop(exchange, ExchangeStep::kSendAck, NetLastError());
    if (WaitForEot(socket, exchange->error_text, &limit) != 1) {
      return Stop(exchange, ExchangeStep::kWaitEot);
    }
    Passed(exchange, ExchangeStep::kWaitEot, 0, 1);
  }
  Stop(exchange, ExchangeStep::kDone, 0);
}

}  // namespace

void RunExchange(const Endpoint& endpoint, const ServerKey& server_key, const unsigned char* mark,
                 int mark_length, const unsigned char* message, int length,
                 Acknowledgement acknowledgement, Exchange* exchange) {
  exchange->error_text[0] = '\0';
  exchange->reply_frame_length = 0;
  exchange->reply_length = 0;
  exchange->key_frame.body_length = 0;
  exchange->frame.body_length = 0;
  std::memset(&exchange->key, 0, sizeof exchange->key);
  StartTiming(&exchange->timing);
  // Both frames are made before the connect, so that they go out the moment
  // it is up and the server is not left waiting for them. When one cannot be
  // made, the connection is still made and closed without a frame, as when
  // the key exchange fails after the connect.
  std::int64_t key_us = kStepNotReached, seal_us = kStepNotReached;
  const ExchangeStep unprepared = PrepareFrames(server_key, mark, mark_length, message, length,
                                                exchange, &key_us, &seal_us);
  // The socket may carry the EOT wait's limit from the start (one call
  // less); each read is still bounded by receive_timeout.
  const ReceiveLimit limit = ExchangeReceiveLimit(endpoint.receive_timeout);
  const NetSocket socket =
      ConnectToServer(endpoint.address, endpoint.port, limit.socket_ms / 1000,
                      endpoint.connect_retry, exchange->error_text,
                      &exchange->timing.connect_attempts);
  if (socket == kInvalidSocket) return Stop(exchange, ExchangeStep::kConnect);
  Passed(exchange, ExchangeStep::kConnect);
  exchange->timing.key_exchange_us = key_us;
  exchange->timing.request_us = seal_us;
  if (unprepared == ExchangeStep::kDone) {
    Converse(socket, limit, acknowledgement, exchange);
  } else {
    exchange->stopped_at = unprepared;
    exchange->error_code = 0;
  }
  CloseConnection(socket);
}

bool DeliverReversal(const Endpoint& endpoint, const ServerKey& server_key,
                     const unsigned char* reversal, int length, Exchange* exchange) {
  RunExchange(endpoint, server_key, nullptr, 0, reversal, length, Acknowledgement::kAckOnly,
              exchange);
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

}  // namespace authlink
