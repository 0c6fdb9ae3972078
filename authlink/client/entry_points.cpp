// The exported C functions: argument checks, the kind-4 rewrite, the request
// buffer, and the module's copy of the last reply.
#define AUTHLINK_BUILDING_LIBRARY
#include "authlink.h"

#include <cstring>

#include "authlink/client/kind4_rewrite.h"
#include "authlink/client/transaction.h"
#include "authlink/protocol/control_bytes.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

constexpr int kMessageKind2 = 2;
constexpr int kMessageKind4 = 4;
constexpr unsigned char kRequestMark = '2';

unsigned char last_reply[kMessageBufferSize];

int RefuseRequest(unsigned char* reply_buffer) {
  std::memcpy(reply_buffer, kSendErrorText, sizeof kSendErrorText - 1);
  return -1;
}

int Request(bool clear_last_reply, const char* server_address, int server_port,
            int message_kind, char* message, int message_length, char* reply_text,
            int receive_timeout, int connect_retry) {
  unsigned char* reply_buffer = reinterpret_cast<unsigned char*>(reply_text);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(message);
  if (reply_buffer == nullptr) return -1;
  bool acceptable = message_length >= 0 && message_length <= kMaxMessageLength &&
                    (message != nullptr || message_length == 0);
  if (acceptable && message_kind == kMessageKind4) {
    int rewritten = RewriteKind4Request(bytes, message_length);
    if (rewritten < 0) {
      acceptable = false;
    } else {
      message_length = rewritten;
      message_kind = kMessageKind2;
    }
  }
  unsigned char request[kMessageBufferSize];
  std::memset(request, 0, sizeof request);
  if (acceptable) {
    request[0] = kRequestMark;
    if (message_length > 0) std::memcpy(request + 1, bytes, message_length);
  }
  if (clear_last_reply) std::memset(last_reply, 0, sizeof last_reply);
  std::memset(reply_buffer, 0, kReplyClearSize);

  int result = acceptable ? RunTransaction(server_address, server_port, message_kind, request,
                                           message_length + 1, reply_buffer, receive_timeout,
                                           connect_retry)
                          : RefuseRequest(reply_buffer);
  shared::SecureWipe(request, sizeof request);

  // The copy stops at the buffer's size, whatever the reply buffer holds.
  std::size_t copy = result > 0 ? static_cast<std::size_t>(result)
                                : strnlen(reply_text, kMessageBufferSize - 1);
  std::memcpy(last_reply, reply_buffer, copy);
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
  return reinterpret_cast<const char*>(authlink::last_reply);
}

}  // extern "C"
