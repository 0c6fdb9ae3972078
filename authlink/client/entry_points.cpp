// The exported C functions: argument checks, the kind-4 rewrite, the module's
// copy of the last reply and each thread's outcome of its last call.
#define AUTHLINK_BUILDING_LIBRARY
#include "authlink.h"

#include <cstring>

#include "authlink/client/kind4_rewrite.h"
#include "authlink/client/trace_log.h"
#include "authlink/client/transaction.h"
#include "authlink/protocol/frame.h"
#include "shared/bounded_lock.h"
#include "shared/thread_state.h"

namespace authlink {
namespace {

constexpr int kMessageKind2 = 2;
constexpr int kMessageKind4 = 4;
// Where the caller's reply buffer is cleared.
constexpr int kReplyClearSize = 1024;

// Written at the end of every request call, in turn when calls overlap; the
// lock only keeps each write whole.
unsigned char g_last_reply[kMessageBufferSize];
shared::BoundedLock g_last_lock;

// Each thread's own, so no lock. A plain record with a constant initialiser:
// no guard on first use and nothing to run at thread exit.
MIDDLEWARE_THREAD_STATE AuthlinkOutcome g_outcome = {AUTHLINK_OUTCOME_NONE, 0, 0, 0, AUTHLINK_REVERSAL_NONE,
                                          -1};

int RefuseRequest(unsigned char* reply_buffer, AuthlinkOutcome* outcome) {
  outcome->outcome = AUTHLINK_OUTCOME_REFUSED;
  // Told as a message that could not be sent.
  return WriteFailureReply(ExchangeStep::kSendMessage, kStepDone, reply_buffer);
}

void KeepOutcome(const AuthlinkOutcome& outcome) { g_outcome = outcome; }

int Request(bool clear_last_reply, const char* server_address, int server_port,
            int message_kind, char* message, int message_length, char* reply_text,
            int receive_timeout, int connect_retry) {
  TraceRecord trace;
  StartTraceRecord(&trace, TraceEvent::kRequest, server_address, server_port, message_kind);
  AuthlinkOutcome outcome;
  std::memset(&outcome, 0, sizeof outcome);
  outcome.message_kind = message_kind;
  outcome.message_length = message_length;
  outcome.pending_reversals = -1;
  unsigned char* reply_buffer = reinterpret_cast<unsigned char*>(reply_text);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(message);
  if (reply_buffer == nullptr) {
    outcome.outcome = AUTHLINK_OUTCOME_REFUSED;
    KeepOutcome(outcome);
    TraceRequestCall(&trace, outcome, -1);
    return -1;
  }
  bool acceptable = message_length >= 0 && message_length <= kMaxMessageLength &&
                    (message != nullptr || message_length == 0);
  if (acceptable && message_kind == kMessageKind4) {
    int rewritten = RewriteKind4Request(bytes, message_length);
    if (rewritten < 0) {
      acceptable = false;
    } else {
      message_length = rewritten;
      message_kind = kMessageKind2;
      outcome.message_kind = message_kind;
      outcome.message_length = message_length;
    }
  }
  if (clear_last_reply) {
    const shared::LockHold hold(&g_last_lock);
    if (hold.held()) std::memset(g_last_reply, 0, sizeof g_last_reply);
  }
  std::memset(reply_buffer, 0, kReplyClearSize);

  const Endpoint endpoint = {server_address, server_port, receive_timeout, connect_retry};
  int result = acceptable ? RunTransaction(endpoint, message_kind, bytes, message_length,
                                           reply_buffer, &outcome, &trace)
                          : RefuseRequest(reply_buffer, &outcome);

  // The copy stops at the buffer's size, whatever the reply buffer holds.
  std::size_t copy = result > 0 ? static_cast<std::size_t>(result)
                                : strnlen(reply_text, kMessageBufferSize - 1);
  {
    const shared::LockHold hold(&g_last_lock);
    if (hold.held()) std::memcpy(g_last_reply, reply_buffer, copy);
  }
  KeepOutcome(outcome);
  TraceRequestCall(&trace, outcome, result);
  return result;
}

}  // namespace
}  // namespace authlink

extern "C" {

AUTHLINK_API int RequestApproval(const char* ServerAddress, int ServerPort, int MessageKind,
                                 char* Message, int MessageLength, char* ReplyBuffer,
                                 int ReceiveTimeout, int ConnectRetry) {
  return authlink::Request(true, ServerAddress, ServerPort, MessageKind, Message, MessageLength,
                           ReplyBuffer, ReceiveTimeout, ConnectRetry);
}

AUTHLINK_API int RequestApproval2(void* Ignored, const char* ServerAddress, int ServerPort,
                                  int MessageKind, char* Message, int MessageLength,
                                  char* ReplyBuffer, int ReceiveTimeout, int ConnectRetry) {
  (void)Ignored;
  return authlink::Request(false, ServerAddress, ServerPort, MessageKind, Message,
                           MessageLength, ReplyBuffer, ReceiveTimeout, ConnectRetry);
}

AUTHLINK_API const char* GetRecvMsg(void) {
  return reinterpret_cast<const char*>(authlink::g_last_reply);
}

AUTHLINK_API int AuthlinkGetOutcome(AuthlinkOutcome* out, int size) {
  if (out == nullptr || size < static_cast<int>(sizeof(AuthlinkOutcome))) return -1;
  *out = authlink::g_outcome;
  return 0;
}

AUTHLINK_API int AuthlinkSendPendingReversals(void) {
  const int pending = authlink::SendPendingReversals();
  const AuthlinkOutcome outcome = {AUTHLINK_OUTCOME_NONE, 0, 0, 0, AUTHLINK_REVERSAL_NONE, pending};
  authlink::KeepOutcome(outcome);
  return pending;
}

}  // extern "C"
