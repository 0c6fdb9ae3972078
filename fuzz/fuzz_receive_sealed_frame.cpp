// The client's whole receive path, ReceiveFrame then UnsealBytes, fed by a
// fake peer on a socket pair. The input gives the 16 session key bytes, then
// everything the peer sends before it closes. The result is the body length N
// exactly when the frame is whole (1..2048 announced, all there) and
// OpenSSL's SEED-CBC accepts the body; the plaintext then stands at the start
// of the output and nothing is written after it. A frame failure is a
// receive fault with stderr quiet; an unseal failure is kUnsealed with one
// line on stderr.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "authlink/client/sealed_frame.h"
#include "authlink/client/transport.h"
#include "authlink/protocol/control_bytes.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::LoadOpenSslProviders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16 || size > 8192) return 0;
  authlink::SessionKey key;
  std::memset(&key, 0, sizeof key);
  std::memcpy(key.text, data, 16);
  const std::uint8_t* peer = data + 16;
  const std::size_t sent = size - 16;

  int pair[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  FUZZ_CHECK(sent == 0 || write(pair[1], peer, sent) == static_cast<ssize_t>(sent));
  shutdown(pair[1], SHUT_WR);
  const authlink::NetSocket socket = static_cast<authlink::NetSocket>(pair[0]);
  authlink::NetSetReceiveTimeout(socket, 2000);

  std::vector<unsigned char> output(authlink::kMessageBufferSize);
  fuzzing::FillSentinel(output.data(), output.size());
  authlink::StepResult result = authlink::kStepDone;
  int got;
  std::string complaint;
  {
    fuzzing::StderrCapture capture;
    authlink::Frame frame;
    int plain_length = -1;
    result = authlink::ReceiveSealedFrame(socket, &frame, output.data(), &plain_length, &key,
                                          authlink::ReceiveLimit{2000, 2000});
    got = authlink::Failed(result) ? -1 : frame.body_length;
    FUZZ_CHECK(got < 0 || plain_length >= 0);
    complaint = capture.Text();
  }
  close(pair[0]);
  close(pair[1]);

  const int announced = sent >= 6 ? fuzzing::AtoiOfField(peer, 6) : 0;
  const bool whole = announced >= 1 && announced <= 2048 &&
                     sent >= 6 + static_cast<std::size_t>(announced);
  if (!whole) {
    FUZZ_CHECK(got == -1);
    FUZZ_CHECK(complaint.empty());
    FUZZ_CHECK(result.fault == authlink::Fault::kReceive ||
               result.fault == authlink::Fault::kPeerClosed);
    return 0;
  }
  std::vector<unsigned char> plain;
  const bool accepted = fuzzing::OpenSslSeedCbc(
      false, reinterpret_cast<const unsigned char*>(key.text), peer + 6,
      static_cast<std::size_t>(announced), &plain);
  if (!accepted) {
    FUZZ_CHECK(result.fault == authlink::Fault::kUnsealed);
    FUZZ_CHECK(complaint == "ERROR : SEED_DecFinal() error!!\n");
    return 0;
  }
  FUZZ_CHECK(got == announced);
  FUZZ_CHECK(complaint.empty());
  FUZZ_CHECK(plain.empty() || std::memcmp(output.data(), plain.data(), plain.size()) == 0);
  FUZZ_CHECK(fuzzing::IsSentinel(output.data() + plain.size(), output.size() - plain.size()));
  return 0;
}
