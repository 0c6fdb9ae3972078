#include "authlink/client/transaction.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/automatic_reversal.h"
#include "authlink/client/sealed_frame.h"
#include "authlink/client/session_key.h"
#include "authlink/client/transport.h"
#include "authlink/protocol/control_bytes.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

enum class Outcome { kCompleted, kFailed, kAckFailed, kSendFailed };

}  // namespace

void MakeLocalError(char* target, const char* error_text) {
  std::snprintf(target, kLocalErrorSize, "%s%s", kLocalErrorMark, error_text);
}

int RunTransaction(const char* server_address, int server_port, int message_kind,
                   const unsigned char* request, int request_length, unsigned char* reply_buffer,
                   int receive_timeout, int connect_retry) {
  SessionKey key;
  char error_text[kErrorTextSize];
  unsigned char received[kMessageBufferSize];
  unsigned char reply_copy[kReplyCopySize];
  std::memset(&key, 0, sizeof key);
  std::memset(error_text, 0, sizeof error_text);
  std::memset(received, 0, sizeof received);
  std::memset(reply_copy, 0, sizeof reply_copy);

  Outcome outcome = Outcome::kFailed;
  int reply_length = 0;
  NetSocket socket =
      ConnectToServer(server_address, server_port, receive_timeout, connect_retry, error_text);
  if (socket != kInvalidSocket) {
    if (SendSessionKey(socket, &key, error_text) != 1) {
      outcome = Outcome::kFailed;
    } else if (SendSealedFrame(socket, request, request_length, &key, error_text) != 1) {
      outcome = Outcome::kSendFailed;
    } else if ((reply_length = ReceiveSealedFrame(socket, received, &key, error_text)) < 0) {
      outcome = Outcome::kFailed;
    } else {
      FillReplyCopy(message_kind, server_port, received, reply_length, reply_copy);
      if (SendAck(socket) != 1 || WaitForEot(socket, error_text) != 1) {
        outcome = Outcome::kAckFailed;
      } else {
        outcome = Outcome::kCompleted;
      }
    }
    CloseConnection(socket);
  }

  int result = 0;
  if (outcome == Outcome::kCompleted) {
    std::memcpy(reply_buffer, received, reply_length);
    result = reply_length;
  } else if (outcome == Outcome::kSendFailed) {
    std::memcpy(reply_buffer, kSendErrorText, sizeof kSendErrorText - 1);
    result = -1;
  } else {
    char local_error[kLocalErrorSize];
    MakeLocalError(local_error, error_text);
    std::memcpy(reply_buffer, local_error, std::strlen(local_error));
    if (outcome == Outcome::kAckFailed) {
      // The reply is no longer needed: the buffer becomes the reversal's.
      shared::SecureWipe(received, sizeof received);
      ReverseAfterFailedAck(server_address, server_port, message_kind, request, reply_copy,
                            received, receive_timeout, connect_retry);
    }
  }
  shared::SecureWipe(&key, sizeof key);
  shared::SecureWipe(received, sizeof received);
  shared::SecureWipe(reply_copy, sizeof reply_copy);
  return result;
}

}  // namespace authlink
