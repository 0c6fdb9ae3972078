#include "authlink/client/exchange_timing.h"

namespace authlink {

void StartTiming(ExchangeTiming* timing) {
  timing->connect_us = kStepNotReached;
  timing->key_exchange_us = kStepNotReached;
  timing->request_us = kStepNotReached;
  timing->reply_us = kStepNotReached;
  timing->ack_eot_us = kStepNotReached;
  timing->connect_attempts = 0;
  timing->bytes_sent = 0;
  timing->bytes_received = 0;
  timing->lap_start = SteadyMicroseconds();
}

void AddLap(std::int64_t* step, std::int64_t* lap_start) {
  const std::int64_t now = SteadyMicroseconds();
  if (*step == kStepNotReached) *step = 0;
  *step += now - *lap_start;
  *lap_start = now;
}

}  // namespace authlink
