// The client's receive path fed by a fake peer on a socket pair: the input's
// first byte says whether the peer closes its side after sending (any value
// but 1) or keeps it open (1), so that a short frame ends by the receive
// limit (1 ms) instead of at the end of the stream; the rest is what it
// sends. The open peer is rare on purpose: each such input waits out the limit.
// ReceiveFrame: the result is -1 or the length the six digits announce (read
// like atoi, 1..2048); the body lands behind the digits in the frame and
// nothing is written after it; no more than the frame is taken from the
// socket; on -1 the error text is one of the receive texts.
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

namespace {

bool IsReceiveText(const char* text) {
  static const char kEof[] = "Winsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9(EOF \xbc\xf6\xbd\xc5)";
  static const char kError[] = "Winsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9 : ";
  return std::strcmp(text, kEof) == 0 || std::strncmp(text, kError, sizeof kError - 1) == 0;
}

}  // namespace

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
  authlink::NetSetReceiveTimeout(socket, stays_open ? 1 : 2000);

  authlink::Frame frame;
  fuzzing::FillSentinel(&frame, sizeof frame);
  std::vector<char> error_text(authlink::kErrorTextSize, '\0');
  const int got = authlink::ReceiveFrame(socket, &frame, error_text.data());
  const unsigned char* body = authlink::FrameBody(frame);

  const int announced = size >= 6 ? fuzzing::AtoiOfField(data, 6) : 0;
  const bool whole = announced >= 1 && announced <= 2048 &&
                     size >= 6 + static_cast<std::size_t>(announced);
  if (whole) {
    FUZZ_CHECK(got == announced);
    FUZZ_CHECK(error_text[0] == '\0');
    FUZZ_CHECK(frame.body_length == got);
    FUZZ_CHECK(std::memcmp(body, data + 6, static_cast<std::size_t>(got)) == 0);
    // Nothing is written after the body.
    FUZZ_CHECK(fuzzing::IsSentinel(body + got, authlink::kMaxReceivedFrameBody - got));
    // What follows the frame stays in the socket for the next step.
    std::vector<std::uint8_t> rest(size + 1);
    const ssize_t left = recv(pair[0], rest.data(), rest.size(), MSG_DONTWAIT);
    const std::size_t expect = size - 6 - static_cast<std::size_t>(got);
    FUZZ_CHECK(static_cast<std::size_t>(left < 0 ? 0 : left) == expect);
  } else {
    FUZZ_CHECK(got == -1);
    FUZZ_CHECK(std::memchr(error_text.data(), '\0', error_text.size()) != nullptr);
    FUZZ_CHECK(IsReceiveText(error_text.data()));
  }
  close(pair[0]);
  close(pair[1]);
  return 0;
}
