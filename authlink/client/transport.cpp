#include "authlink/client/transport.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "authlink/platform/wait.h"
#include "shared/decimal_text.h"

namespace authlink {
namespace {

// CP949 texts shown to the terminal behind "LX".
const char kTextConnectFailed[] = "\xbf\xac\xb0\xe1 \xbd\xc7\xc6\xd0 : %d";
const char kTextSocketError[] = "Winsock \xbf\xc0\xb7\xf9 : %d";
const char kTextSendError[] = "Winsock \xc0\xfc\xbc\xdb \xbf\xc0\xb7\xf9 : %d";
const char kTextReceiveError[] = "Winsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9 : %d";
const char kTextReceiveEof[] = "Winsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9(EOF \xbc\xf6\xbd\xc5)";

void WriteErrorText(char* error_text, const char* format, int code) {
  std::snprintf(error_text, kErrorTextSize, format, code);
}

// The codes of a non-blocking connect that has not ended yet.
bool ConnectUnderWay(int error) {
  return error == kNetErrorWouldBlock || error == kNetErrorAlready;
}

// Each attempt has a 500 ms slot. One still under way is watched through its
// slot and the connection taken the moment it is up; a refused or failed one
// waits the slot out, so a refusing server still costs about 6 s and a
// listener that comes up late is reached by a later attempt.
bool ConnectWithRetry(NetSocket socket, std::uint32_t address, std::uint16_t port,
                      int* last_error, int* attempts) {
  for (int pass = 0; pass < kConnectPasses; ++pass) {
    NetSetNonBlocking(socket, true);
    for (int attempt = 0; attempt < kConnectAttemptsPerPass; ++attempt) {
      ++*attempts;
      if (NetConnect(socket, address, port) == 0) return true;
      *last_error = NetLastError();
      // An earlier attempt has completed in the meantime.
      if (*last_error == kNetErrorIsConnected) return true;
      if (!ConnectUnderWay(*last_error)) {
        WaitServingMessages(kConnectWaitMs);
      } else if (WaitForConnection(socket, kConnectWaitMs)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

NetSocket ConnectToServer(const char* server_address, int server_port, int receive_timeout,
                          int connect_retry, char* error_text, int* attempts) {
  int tried = 0;
  if (attempts == nullptr) attempts = &tried;
  *attempts = 0;
  if (!NetStartup()) return kInvalidSocket;
  NetSocket socket = NetOpenStreamSocket();
  if (socket == kInvalidSocket) {
    WriteErrorText(error_text, kTextSocketError, NetLastError());
    NetCleanup();
    return kInvalidSocket;
  }
  std::uint32_t address = 0;
  if (server_address == nullptr || !NetParseIPv4(server_address, &address)) {
    WriteErrorText(error_text, kTextConnectFailed, kNetErrorBadAddress);
    CloseConnection(socket);
    return kInvalidSocket;
  }
  std::uint16_t port = static_cast<std::uint16_t>(server_port & 0xFFFF);
  if (connect_retry == 0) {
    *attempts = 1;
    if (NetConnect(socket, address, port) != 0) {
      WriteErrorText(error_text, kTextConnectFailed, NetLastError());
      CloseConnection(socket);
      return kInvalidSocket;
    }
  } else {
    int last_error = 0;
    if (!ConnectWithRetry(socket, address, port, &last_error, attempts)) {
      WriteErrorText(error_text, kTextConnectFailed, last_error);
      CloseConnection(socket);
      return kInvalidSocket;
    }
    NetSetNonBlocking(socket, false);
  }
  NetSetNoDelay(socket);
  NetSetReceiveTimeout(socket, ReceiveLimitMs(receive_timeout));
  return socket;
}

int ReceiveLimitMs(int seconds) {
  if (seconds <= 0) return 0;
  return (seconds > INT_MAX / 1000 ? INT_MAX / 1000 : seconds) * 1000;
}

// Whole seconds, so that ConnectToServer can be given the socket's limit.
static_assert(kEotWaitMs % 1000 == 0, "the EOT wait's limit in whole seconds");

ReceiveLimit ExchangeReceiveLimit(int receive_timeout) {
  const int whole = ReceiveLimitMs(receive_timeout);
  const bool longer = whole == 0 || whole > kEotWaitMs;
  return {whole, longer && NetReceiveResumesAfterTimeout() ? kEotWaitMs : whole};
}

int SendAll(NetSocket socket, const unsigned char* bytes, int length, char* error_text) {
  int done = 0;
  while (done < length) {
    int sent = NetSend(socket, bytes + done, length - done);
    if (sent <= 0) {
      WriteErrorText(error_text, kTextSendError, NetLastError());
      return -1;
    }
    done += sent;
  }
  return 1;
}

int ReceiveExact(NetSocket socket, unsigned char* buffer, int length, char* error_text,
                 const ReceiveLimit* given) {
  // The whole limit bounds the whole read, not each recv: a peer that
  // trickles bytes must not hold the caller past it. Without given limits the
  // socket's own is the whole one; it is looked up only when a read comes in
  // pieces, as most take one recv.
  const std::uint32_t start = TickCount();
  ReceiveLimit limit = given != nullptr ? *given : ReceiveLimit{-1, -1};  // -1: not looked up
  int set = -1;  // the socket limit this read has set, -1: none
  int done = 0;
  int result = 1;
  bool ran_out = false;  // the last recv waited out a socket limit shorter than the whole
  while (done < length && result == 1) {
    if (done > 0 || ran_out) {
      if (limit.whole_ms < 0) {
        const int own = NetReceiveTimeout(socket);
        limit.whole_ms = limit.socket_ms = own < 0 ? 0 : own;  // unreadable: the socket's alone
      }
      const std::uint32_t spent = TickCount() - start;
      if (limit.whole_ms > 0 && spent >= static_cast<std::uint32_t>(limit.whole_ms)) {
        WriteErrorText(error_text, kTextReceiveError, kNetErrorTimedOut);
        result = -1;
        break;
      }
      // This recv waits no longer than what is left of the whole limit.
      int wait = limit.socket_ms;
      if (limit.whole_ms > 0) {
        const int left = limit.whole_ms - static_cast<int>(spent);
        if (wait == 0 || left < wait) wait = left;
      }
      if (wait != (set < 0 ? limit.socket_ms : set)) {
        NetSetReceiveTimeout(socket, wait);
        set = wait;
      }
    }
    const int got = NetReceive(socket, buffer + done, length - done);
    ran_out = got < 0 && NetLastError() == kNetErrorTimedOut && limit.socket_ms > 0 &&
              (limit.whole_ms == 0 || limit.socket_ms < limit.whole_ms);
    if (got < 0 && !ran_out) {
      WriteErrorText(error_text, kTextReceiveError, NetLastError());
      result = -1;
    } else if (got == 0) {
      std::snprintf(error_text, kErrorTextSize, "%s", kTextReceiveEof);
      result = -1;
    }
    if (got > 0) done += got;
  }
  if (set >= 0 && set != limit.socket_ms) NetSetReceiveTimeout(socket, limit.socket_ms);
  return result;
}

bool SetFrameLength(Frame* frame, int body_length) {
  if (body_length > kMaxSentFrameBody ||
      !shared::WriteDecimal(body_length, kFrameLengthDigits, frame->bytes)) {
    return false;
  }
  frame->body_length = body_length;
  return true;
}

int SendFrame(NetSocket socket, const Frame& frame, char* error_text) {
  if (frame.body_length < 0 || frame.body_length > kMaxSentFrameBody) return -1;
  return SendAll(socket, frame.bytes, kFrameLengthDigits + frame.body_length, error_text);
}

int ReceiveFrame(NetSocket socket, Frame* frame, char* error_text, const ReceiveLimit* limit) {
  frame->body_length = 0;
  if (ReceiveExact(socket, frame->bytes, kFrameLengthDigits, error_text, limit) != 1) return -1;
  int length = shared::ReadDecimal(frame->bytes, kFrameLengthDigits);
  if (length <= 0 || length > kMaxReceivedFrameBody) {
    WriteErrorText(error_text, kTextReceiveError, kNetErrorMessageSize);
    return -1;
  }
  if (ReceiveExact(socket, FrameBody(frame), length, error_text, limit) != 1) return -1;
  frame->body_length = length;
  return length;
}

int SendAck(NetSocket socket) {
  unsigned char ack = kAck;
  return NetSend(socket, &ack, 1) < 0 ? -1 : 1;
}

int WaitForEot(NetSocket socket, char* error_text, const ReceiveLimit* limit) {
  if (limit == nullptr || limit->socket_ms != kEotWaitMs) NetSetReceiveTimeout(socket, kEotWaitMs);
  unsigned char received[kEotReceiveSize];
  std::memset(received, 0, sizeof received);
  if (NetReceive(socket, received, kEotReceiveSize) < 0) {
    WriteErrorText(error_text, kTextReceiveError, NetLastError());
    return -1;
  }
  return received[0] == kEot ? 1 : -1;
}

void CloseConnection(NetSocket socket) {
  NetCloseSocket(socket);
  NetCleanup();
}

int ErrorCodeOfText(const char* error_text) {
  const char* colon = std::strrchr(error_text, ':');
  return colon == nullptr ? 0 : shared::ReadDecimalSaturating(colon + 1, INT_MAX);
}

}  // namespace authlink
