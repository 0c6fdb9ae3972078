// A raw peer for the client tests: what the reference server cannot play
// (trickled bytes, a reset inside a frame, length fields around the limit,
// garbage after EOT, a listener that never reads or never accepts), and the
// fixture that runs one request against it and counts descriptors.
#ifndef TESTS_SUPPORT_RAW_PEER_H
#define TESTS_SUPPORT_RAW_PEER_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "tests/support/approval_harness.h"

namespace authlink_test {

constexpr int kNoReversalKind = 7;  // a failed ACK never brings a second connection

// Descriptors open in this process.
int OpenDescriptors();

// n bytes from a seeded generator.
std::string RandomBytes(std::size_t n, unsigned seed);

// OpenSSL's sealing of plaintext under the key, and a body as a frame.
std::string Sealed(const std::string& key, const std::string& plaintext);
std::string Frame(const std::string& body);

// One connection of the raw peer, with the steps a script is made of. Every
// read is bounded, so a script always ends; the client's bytes or its close
// end a read long before a slow machine reaches the bound.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  bool Read(std::size_t n, std::string* out, int timeout_ms = 60000);
  // Key frame and request frame; the session key text comes back.
  bool Handshake(std::string* key);
  bool Send(const std::string& bytes);
  // The ACK, then whatever the script sends instead of a plain EOT.
  bool AckThen(const std::string& bytes);
  // An RST instead of a FIN.
  void Reset();
  // True once the client has closed its side, within timeout_ms. Reads
  // nothing, so unread bytes stay unread.
  bool WaitForHangUp(int timeout_ms);
  // Reads and drops whatever comes until the client has closed.
  void WaitForClose(int timeout_ms);

 private:
  int fd_;
};

// Listens on 127.0.0.1 at a free port and plays one script on the first
// connection it accepts (none: it never accepts).
class RawServer {
 public:
  explicit RawServer(std::function<void(Peer&)> script, bool accept = true);
  ~RawServer();
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class HostileServerTest : public ApprovalTest {
 protected:
  // One request to the raw server; the server thread is joined before the
  // descriptors are counted again.
  int RequestRaw(std::function<void(Peer&)> script, int timeout, double* seconds,
                 bool accept = true);
  // How long a plain transaction with the reference server takes on this
  // machine now: what the bound of a call that must end at once is counted
  // from, so that a slow machine moves the bound with it. The server's
  // script is the plain one afterwards, and it holds one record more.
  double PlainCallSeconds();
};

}  // namespace authlink_test

#endif
