// The client against hostile servers: a raw peer of our own for what the
// reference server cannot play (trickled bytes, a reset inside a frame,
// length fields around the 2048-byte limit, garbage after EOT, a listener
// that never reads). Each case must end with its documented result within
// its time bound, and leave no descriptor open. The reference server's own
// fault modes: test_sim_faults.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "authlink.h"
#include "tests/support/raw_peer.h"

namespace authlink_test {
namespace {

// ---- the raw peer's cases ---------------------------------------------------

TEST_F(HostileServerTest, PeerTricklingOneBytePerSecondIsBoundedByTheReceiveTimeout) {
  double seconds = 0;
  std::size_t trickled = 0;
  std::size_t frame_size = 0;
  int result = RequestRaw(
      [&](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key)) return;
        const std::string frame = Frame(Sealed(key, std::string(40, 'R')));
        frame_size = frame.size();
        for (char c : frame) {
          if (!peer.Send(std::string(1, c))) return;
          ++trickled;
          if (peer.WaitForHangUp(1000)) return;
        }
        peer.WaitForClose(5000);
      },
      2, &seconds);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
  // A limit per recv would have waited for all of them, a second apart.
  EXPECT_LT(trickled, frame_size / 2);
  EXPECT_GE(seconds, 1.9);
}

// The connection carries the EOT wait's 3 s from the start on Linux; a reply
// that takes longer still counts while the receive timeout allows it.
TEST_F(HostileServerTest, SlowReplyWithinTheReceiveTimeoutCompletes) {
  double seconds = 0;
  int result = RequestRaw(
      [](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key) || peer.WaitForHangUp(3400)) return;
        if (peer.Send(Frame(Sealed(key, std::string(40, 'R'))))) peer.AckThen("\x04");
        peer.WaitForClose(2000);
      },
      10, &seconds);
  EXPECT_EQ(result, 48);
  EXPECT_EQ(std::string(reply_, 40), std::string(40, 'R'));
  EXPECT_GE(seconds, 3.3);
}

TEST_F(HostileServerTest, ResetInTheMiddleOfTheReplyFrame) {
  double seconds = 0;
  int result = RequestRaw(
      [](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key)) return;
        peer.Send(Frame(Sealed(key, std::string(40, 'R'))).substr(0, 26));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Reset();
      },
      5, &seconds);
  EXPECT_EQ(result, 0);
  const std::string text = ReplyText();
  // A reset reaches the client as 10054, or as the end of the stream when
  // the kernel reports the close first.
  EXPECT_TRUE(text == LocalError("Winsock 수신 오류 : 10054") ||
              text == LocalError("Winsock 수신 오류(EOF 수신)"))
      << text;  // not the time-out: the reset ended the read
}

// Length fields around the 2048-byte limit of a received body.
struct LengthCase {
  const char* name;
  const char* field;        // six characters sent as the length field
  std::size_t body_bytes;   // raw bytes after it (when plaintext_bytes < 0)
  int plaintext_bytes;      // >= 0: a sealed body of this plaintext instead
  int result;
  const char* reply_utf8;   // text behind "LX" on failure
};

// Test listings show the case by its name.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthFieldTest : public HostileServerTest,
                        public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthFieldTest, EndsWithItsDocumentedResult) {
  const LengthCase& c = GetParam();
  const std::string plaintext = RandomBytes(c.plaintext_bytes > 0 ? c.plaintext_bytes : 0, 7);
  double seconds = 0;
  ::testing::internal::CaptureStderr();
  int result = RequestRaw(
      [&](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key)) return;
        std::string body = c.plaintext_bytes >= 0 ? Sealed(key, plaintext)
                                                  : RandomBytes(c.body_bytes, 11);
        if (!peer.Send(std::string(c.field, 6) + body)) return;
        if (peer.AckThen("\x04")) peer.WaitForClose(2000);
      },
      3, &seconds);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.result);
  if (c.result > 0) {
    EXPECT_EQ(std::string(reply_, plaintext.size()), plaintext);
    EXPECT_EQ(std::string(reply_ + plaintext.size(), c.result - plaintext.size()),
              std::string(c.result - plaintext.size(), '\0'));
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(ReplyText(), LocalError(c.reply_utf8));
  }
  // Nothing waits for a body that the length field already refused: such a
  // wait would end in the time-out, not in the texts above.
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LengthFieldTest,
    ::testing::Values(
        // Bodies of 2043 to 2047 bytes are read whole and fail to unseal.
        LengthCase{"Body2043", "002043", 2043, -1, 0, ""},
        LengthCase{"Body2044", "002044", 2044, -1, 0, ""},
        LengthCase{"Body2045", "002045", 2045, -1, 0, ""},
        LengthCase{"Body2046", "002046", 2046, -1, 0, ""},
        LengthCase{"Body2047", "002047", 2047, -1, 0, ""},
        // The largest body there is: 2047 plaintext bytes sealed to 2048.
        LengthCase{"Body2048", "002048", 0, 2047, 2048, ""},
        LengthCase{"Body2049", "002049", 2049, -1, 0, "Winsock 수신 오류 : 10040"},
        // A reply of exactly 2048 bytes seals to 2064: more than a body holds.
        LengthCase{"Reply2048Bytes", "002064", 0, 2048, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Body999999", "999999", 100, -1, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Negative", "-02048", 100, -1, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Zero", "000000", 16, -1, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Blank", "      ", 16, -1, 0, "Winsock 수신 오류 : 10040"},
        // Read like atoi: blanks and a sign in front, other characters end it.
        LengthCase{"LeadingBlanks", "   016", 0, 5, 16, ""},
        LengthCase{"PlusSign", "+00032", 0, 20, 32, ""},
        LengthCase{"DigitsThenLetters", "48abcd", 0, 40, 48, ""}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST_F(HostileServerTest, GarbageAfterEotIsIgnored) {
  for (bool same_send : {true, false}) {
    const double plain_seconds = PlainCallSeconds();
    double seconds = 0;
    int result = RequestRaw(
        [same_send](Peer& peer) {
          std::string key;
          if (!peer.Handshake(&key) || !peer.Send(Frame(Sealed(key, std::string(40, 'R'))))) {
            return;
          }
          const std::string garbage = RandomBytes(3000, 5);
          if (same_send) {
            peer.AckThen("\x04" + garbage);
          } else if (peer.AckThen("\x04")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peer.Send(garbage);
          }
          peer.WaitForClose(2000);
        },
        3, &seconds);
    EXPECT_EQ(result, 48) << "same send: " << same_send;
    EXPECT_EQ(std::string(reply_, 40), std::string(40, 'R'));
    // Short of the 3 s limit that reading on would sit out, beyond a plain call.
    EXPECT_LT(seconds, plain_seconds + 2.7);
  }
}

TEST_F(HostileServerTest, ListenerThatAcceptsAndNeverReads) {
  double seconds = 0;
  int result = RequestRaw([](Peer& peer) { peer.WaitForHangUp(10000); }, 1, &seconds);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 9.0);  // the 1 s limit, not the peer's 10 s
}

TEST_F(HostileServerTest, ListenerThatNeverAccepts) {
  double seconds = 0;
  // The kernel completes the connection from the backlog; nobody answers.
  int result = RequestRaw([](Peer&) {}, 1, &seconds, false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
  EXPECT_GT(seconds, 0.8);  // the 1 s limit ends it: nothing else would
}

}  // namespace
}  // namespace authlink_test
