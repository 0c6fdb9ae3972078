// How one exchange went, for the trace: the time each step took, the connect
// attempts and the bytes that went through. Nothing of what was said.
#ifndef AUTHLINK_CLIENT_EXCHANGE_TIMING_H
#define AUTHLINK_CLIENT_EXCHANGE_TIMING_H

#include <cstdint>

#include "authlink/platform/clock.h"

namespace authlink {

constexpr std::int64_t kStepNotReached = -1;

struct ExchangeTiming {
  // Microseconds per step, kStepNotReached for a step the exchange never began.
  std::int64_t connect_us;
  std::int64_t key_exchange_us;  // the key frame made (digits, RSA) and sent
  std::int64_t request_us;       // the message sealed and sent
  std::int64_t reply_us;         // the reply frame received and unsealed
  std::int64_t ack_eot_us;       // ACK sent, EOT awaited
  int connect_attempts;
  int bytes_sent;      // of the frames and control bytes that went out whole
  int bytes_received;  // of the reply frame and the EOT, when they came whole
  std::int64_t lap_start;  // when the step under way began
};

// Every step not reached, nothing counted; the first step begins now.
void StartTiming(ExchangeTiming* timing);

// Adds the time since *lap_start to *step (reached from now on); the next
// step begins now.
void AddLap(std::int64_t* step, std::int64_t* lap_start);

}  // namespace authlink

#endif
