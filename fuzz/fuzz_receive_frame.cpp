// The client's receive path fed by a fake peer on a socket pair: the input's
// first byte says whether the peer closes its side after sending (any value
// but 1) or keeps it open (1), so that a short frame ends by the receive
// limit (1 ms) instead of at the end of the stream; the rest is what it
// sends. The open peer is rare on purpose: each such input waits out the limit.
// ReceiveFrame: the result is -1 or the length the six digits announce (read
// like atoi, 1..2048); the body lands behind the digits in the frame and
// nothing is written after it; no more than the frame is taken from the
// socket; a failure is a receive fault (an error, the time limit, a length
// field out of range) or the peer's close.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "authlink/client/transport.h"
#include "authlink/platform/net.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  const bool stays_open = data[0] == 1;
  ++data;
  --size;
  int pair[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  FUZZ_CHECK(size == 0 || write(pair[1], data, size) == static_cast<ssize_t>(size));
  if (!stays_open) shutdown(pair[1], SHUT_WR);
  const authlink::NetSocket socket = static_cast<authlink::NetSocket>(pair[0]);
  const int limit_ms = stays_open ? 1 : 2000;
  authlink::NetSetReceiveTimeout(socket, limit_ms);

  authlink::Frame frame;
  fuzzing::FillSentinel(&frame, sizeof frame);
  const authlink::StepResult result =
      authlink::ReceiveFrame(socket, &frame, authlink::ReceiveLimit{limit_ms, limit_ms});
  const int got = frame.body_length;
  const unsigned char* body = authlink::FrameBody(frame);

  const int announced = size >= 6 ? fuzzing::AtoiOfField(data, 6) : 0;
  const bool whole = announced >= 1 && announced <= 2048 &&
                     size >= 6 + static_cast<std::size_t>(announced);
  if (whole) {
    FUZZ_CHECK(result.fault == authlink::Fault::kNone);
    FUZZ_CHECK(got == announced);
    FUZZ_CHECK(std::memcmp(body, data + 6, static_cast<std::size_t>(got)) == 0);
    // Nothing is written after the body.
    FUZZ_CHECK(fuzzing::IsSentinel(body + got, authlink::kMaxReceivedFrameBody - got));
    // What follows the frame stays in the socket for the next step.
    std::vector<std::uint8_t> rest(size + 1);
    const ssize_t left = recv(pair[0], rest.data(), rest.size(), MSG_DONTWAIT);
    const std::size_t expect = size - 6 - static_cast<std::size_t>(got);
    FUZZ_CHECK(static_cast<std::size_t>(left < 0 ? 0 : left) == expect);
  } else {
    FUZZ_CHECK(got == 0);
    FUZZ_CHECK(result.fault == authlink::Fault::kReceive ||
               result.fault == authlink::Fault::kPeerClosed);
    // A length field out of range is told before any body byte is waited for.
    const bool refused = size >= 6 && (announced < 1 || announced > 2048);
    FUZZ_CHECK(!refused || (result.fault == authlink::Fault::kReceive &&
                            result.code == authlink::kNetErrorMessageSize));
  }
  close(pair[0]);
  close(pair[1]);
  return 0;
}
