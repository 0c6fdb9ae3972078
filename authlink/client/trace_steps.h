// What the trace says of one exchange: the time each step took, the connect
// attempts and the bytes that went through; nothing of what was said. The
// exchange fills it only while a trace is on.
#ifndef AUTHLINK_CLIENT_TRACE_STEPS_H
#define AUTHLINK_CLIENT_TRACE_STEPS_H

#include <cstdint>

namespace authlink {

constexpr std::int64_t kStepNotReached = -1;

// The steps as the trace names them.
enum TracedStep {
  kTracedConnect,
  kTracedKeyExchange,  // the key frame made (digits, RSA) and sent
  kTracedRequest,      // the message sealed and sent
  kTracedReply,        // the reply frame received and unsealed
  kTracedAckEot,       // ACK sent, EOT awaited
  kTracedStepCount,
};

struct TraceSteps {
  std::int64_t us[kTracedStepCount];  // microseconds, kStepNotReached for a step never begun
  int connect_attempts;
  int bytes_sent;          // of the frames and control bytes that went out whole
  int bytes_received;      // of the reply frame and the EOT, when they came whole
  std::int64_t mark_us;    // when the step under way began
};

}  // namespace authlink

#endif
