#include "authlink/client/transport.h"

#include <climits>
#include <cstring>

#include "authlink/platform/wait.h"

namespace authlink {
namespace {

StepResult Fail(Fault fault, int code) { return {fault, code}; }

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

StepResult ConnectToServer(const char* server_address, int server_port, int receive_timeout,
                           int connect_retry, NetSocket* socket, int* attempts) {
  int tried = 0;
  if (attempts == nullptr) attempts = &tried;
  *attempts = 0;
  *socket = kInvalidSocket;
  if (!NetStartup()) return Fail(Fault::kStartup, 0);
  const NetSocket opened = NetOpenStreamSocket();
  if (opened == kInvalidSocket) {
    const StepResult failed = Fail(Fault::kSocket, NetLastError());
    NetCleanup();
    return failed;
  }
  std::uint32_t address = 0;
  StepResult result = kStepDone;
  if (server_address == nullptr || !NetParseIPv4(server_address, &address)) {
    result = Fail(Fault::kConnect, kNetErrorBadAddress);
  } else if (connect_retry == 0) {
    *attempts = 1;
    if (NetConnect(opened, address, static_cast<std::uint16_t>(server_port & 0xFFFF)) != 0) {
      result = Fail(Fault::kConnect, NetLastError());
    }
  } else {
    int last_error = 0;
    if (!ConnectWithRetry(opened, address, static_cast<std::uint16_t>(server_port & 0xFFFF),
                          &last_error, attempts)) {
      result = Fail(Fault::kConnect, last_error);
    } else {
      NetSetNonBlocking(opened, false);
    }
  }
  if (Failed(result)) {
    CloseConnection(opened);
    return result;
  }
  NetSetNoDelay(opened);
  NetSetReceiveTimeout(opened, ReceiveLimitMs(receive_timeout));
  *socket = opened;
  return kStepDone;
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

StepResult SendAll(NetSocket socket, const unsigned char* bytes, int length) {
  int done = 0;
  while (done < length) {
    int sent = NetSend(socket, bytes + done, length - done);
    if (sent <= 0) return Fail(Fault::kSend, NetLastError());
    done += sent;
  }
  return kStepDone;
}

StepResult ReceiveExact(NetSocket socket, unsigned char* buffer, int length,
                        const ReceiveLimit& limit) {
  // The whole limit bounds the whole read, not each recv: a peer that
  // trickles bytes must not hold the caller past it.
  const std::uint32_t start = TickCount();
  int set = -1;  // the socket limit this read has set, -1: none
  int done = 0;
  StepResult result = kStepDone;
  bool ran_out = false;  // the last recv waited out a socket limit shorter than the whole
  while (done < length && !Failed(result)) {
    if (done > 0 || ran_out) {
      const std::uint32_t spent = TickCount() - start;
      if (limit.whole_ms > 0 && spent >= static_cast<std::uint32_t>(limit.whole_ms)) {
        result = Fail(Fault::kReceive, kNetErrorTimedOut);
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
      result = Fail(Fault::kReceive, NetLastError());
    } else if (got == 0) {
      result = Fail(Fault::kPeerClosed, 0);
    }
    if (got > 0) done += got;
  }
  if (set >= 0 && set != limit.socket_ms) NetSetReceiveTimeout(socket, limit.socket_ms);
  return result;
}

StepResult SendFrame(NetSocket socket, const Frame& frame) {
  if (frame.body_length < 0 || frame.body_length > kMaxSentFrameBody) {
    return Fail(Fault::kUnsendable, 0);
  }
  return SendAll(socket, frame.bytes, kFrameLengthDigits + frame.body_length);
}

StepResult ReceiveFrame(NetSocket socket, Frame* frame, const ReceiveLimit& limit) {
  frame->body_length = 0;
  StepResult result = ReceiveExact(socket, frame->bytes, kFrameLengthDigits, limit);
  if (Failed(result)) return result;
  const int length = ReadFrameLength(*frame);
  if (length < 0) return Fail(Fault::kReceive, kNetErrorMessageSize);
  result = ReceiveExact(socket, FrameBody(frame), length, limit);
  if (!Failed(result)) frame->body_length = length;
  return result;
}

StepResult SendAck(NetSocket socket) {
  unsigned char ack = kAck;
  return NetSend(socket, &ack, 1) < 0 ? Fail(Fault::kAckUnsent, NetLastError()) : kStepDone;
}

StepResult WaitForEot(NetSocket socket, const ReceiveLimit& limit) {
  if (limit.socket_ms != kEotWaitMs) NetSetReceiveTimeout(socket, kEotWaitMs);
  unsigned char received[kEotReceiveSize];
  std::memset(received, 0, sizeof received);
  if (NetReceive(socket, received, kEotReceiveSize) < 0) {
    return Fail(Fault::kReceive, NetLastError());
  }
  return received[0] == kEot ? kStepDone : Fail(Fault::kNotEot, 0);
}

void CloseConnection(NetSocket socket) {
  NetCloseSocket(socket);
  NetCleanup();
}

}  // namespace authlink
