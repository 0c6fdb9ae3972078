// Shared pieces of the approval client tests: a test RSA key pair made at run
// time, a settings file pointing at it (AUTHLINK_CONFIG), a reference server
// on an ephemeral loopback port, and CP949 texts converted independently.
#ifndef TESTS_SUPPORT_APPROVAL_HARNESS_H
#define TESTS_SUPPORT_APPROVAL_HARNESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "authlink.h"
#include "tests/support/loopback_listener.h"
#include "tools/authlink-sim/sim_server.h"

namespace authlink_test {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A kind-2 message that the reference server echoes: a 48-byte sealed reply.
inline const std::string kMessage = "0031 A1 0000123456 TEST PURCHASE 1000";

// A server script: the transaction's reply, no EOT after it; the reversal's
// connection (and any after it) plays second.
authlink_sim::Server::ScriptChooser Unacknowledged(const std::string& reply, authlink_sim::ReplyFault second);

// One 1024-bit key pair per test program.
const std::string& TestPrivateKeyPem();

// A fresh temporary folder, removed with its files at destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The outcome record of the last request call, over a record filled with
// 0x55 so that a field left unwritten shows.
inline AuthlinkOutcome LastOutcome() {
  AuthlinkOutcome outcome;
  std::memset(&outcome, 0x55, sizeof outcome);
  EXPECT_EQ(AuthlinkGetOutcome(&outcome, sizeof outcome), 0);
  return outcome;
}

// The UTF-8 text converted to CP949 by the iconv tool.
std::string Cp949(const std::string& utf8);

// The local error reply the caller should see: "LX" and the CP949 text.
std::string LocalError(const std::string& utf8);

// Fixture: key files and authlink.conf in a temp folder, AUTHLINK_CONFIG
// set, and a started server whose script the test sets.
class ApprovalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs RequestApproval (or RequestApproval2) against the server.
  int Request(int kind, const std::string& message, int retry = 0, bool second_form = false,
              int timeout = 5);

  // A port that refuses connections for the rest of the test: a second
  // reference server, bound but not listening. 0 (and the test failed) when
  // it cannot be bound.
  int RefusingPort();

  // RequestApproval of the kind-2 message "0004TEST" to address:port.
  int RequestTo(const char* address, int port, int retry = 0);

  // The reply buffer as text up to its first zero, and as raw bytes.
  std::string ReplyText() const;
  std::string ReplyBytes(std::size_t count) const;
  void Script(const authlink_sim::Script& script);

  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<authlink_sim::Server> server_;
  std::unique_ptr<authlink_sim::Server> refusing_;
  char reply_[2049];
};

}  // namespace authlink_test

#endif
