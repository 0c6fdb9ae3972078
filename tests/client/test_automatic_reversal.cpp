// The automatic reversal end to end: a transaction whose acknowledgement
// fails against the reference server (OpenSSL's RSA and SEED), and what the
// server then receives on a second connection, compared with reversals laid
// out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "authlink.h"
#include "tests/reversal/reversal_messages.h"
#include "tests/support/approval_harness.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::Record;

class AutomaticReversalTest : public ApprovalTest {
 protected:
  // Kind-1 forms follow the port's parity. Linux hands out odd ports to
  // bind(0) and even ones to connect(), so the neighbour of a free port is
  // often taken on a busy machine: the other parity is tried at random ports.
  void UsePortParity(bool odd) {
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> half(10000, 30000);
    for (int attempt = 0; attempt < 200 && (server_->port() % 2 != 0) != odd; ++attempt) {
      const std::uint16_t port = static_cast<std::uint16_t>(2 * half(pick) + (odd ? 1 : 0));
      std::string error;
      auto candidate = std::make_unique<authlink_sim::Server>(TestPrivateKeyPem());
      if (candidate->Start(port, &error)) server_ = std::move(candidate);
    }
    ASSERT_EQ(server_->port() % 2 != 0, odd);
  }

  // The first connection answers `reply` and then plays `eot`; later ones
  // (the reversal's) answer the canned reply and send EOT, or play later_eot.
  void FirstReplies(const std::string& reply, EotMode eot = EotMode::kClose,
                    EotMode later_eot = EotMode::kSend) {
    server_->SetScript([reply, eot, later_eot](int index) {
      authlink_sim::Script script;
      if (index == 0) {
        script.reply = [reply](const std::string&) { return reply; };
        script.eot = eot;
      } else {
        script.eot = later_eot;
      }
      return script;
    });
  }

  // Runs the transaction for request ("2" and the message) and expects the
  // failed-acknowledgement result: 0 and the local error reply.
  void RunFailing(int kind, const std::string& request) {
    EXPECT_EQ(Request(kind, request.substr(1)), 0);
    EXPECT_EQ(ReplyText().substr(0, 2), "LX");
    EXPECT_EQ(std::string(GetRecvMsg()).substr(0, 2), "LX");
  }

  // The connection the reversal made, checked for its own key and its ACK.
  Record ReversalRecord() {
    EXPECT_TRUE(server_->WaitForRecords(2, 60000));
    const std::vector<Record> records = server_->Records();
    EXPECT_EQ(records.size(), 2u);
    if (records.size() < 2) return Record{};
    const Record& first = records[0];
    const Record& second = records[1];
    EXPECT_TRUE(second.key_ok);
    EXPECT_TRUE(second.request_ok);
    EXPECT_NE(second.key_text, first.key_text);
    EXPECT_TRUE(second.ack_seen);
    EXPECT_EQ(second.ack_byte, 0x06);
    return second;
  }

  void ExpectNoReversal() {
    ASSERT_TRUE(server_->WaitForRecords(1, 60000));
    // The reversal would have connected before the request call returned.
    EXPECT_FALSE(server_->WaitForRecords(2, 500));
    EXPECT_EQ(server_->Records().size(), 1u);
  }

  void ExpectEmptyReversal() {
    const Record second = ReversalRecord();
    EXPECT_EQ(second.request, "");
    // The empty message seals into one 16-byte block.
    EXPECT_EQ(second.request_frame.size(), 22u);
    EXPECT_EQ(second.request_frame.substr(0, 6), "000016");
  }
};

TEST_F(AutomaticReversalTest, EvenPortKindOneReversal) {
  UsePortParity(false);
  FirstReplies(EvenReply());
  RunFailing(1, EvenRequest("SA"));
  EXPECT_EQ(ReversalRecord().request, EvenSaReversal());
}

TEST_F(AutomaticReversalTest, OddPortKindOneReversal) {
  UsePortParity(true);
  FirstReplies(OddReply(), EotMode::kOtherByte);
  RunFailing(1, OddRequest("CA"));
  EXPECT_EQ(ReversalRecord().request, OddCaReversal());
}

TEST_F(AutomaticReversalTest, EvenPortReplyWithoutEtxKeepsTwoBytesAndSendsAnEmptyReversal) {
  // Byte 14 of the two-byte copy is zero, so the reversal goes; without the
  // reply's fields the builder makes none and the empty message goes out.
  UsePortParity(false);
  std::string reply = EvenReply();
  reply = reply.substr(0, reply.find('\x03'));
  FirstReplies(reply);
  RunFailing(1, EvenRequest("SA"));
  ExpectEmptyReversal();
}

TEST_F(AutomaticReversalTest, OddPortRefusalAtByte27) {
  UsePortParity(true);
  FirstReplies(OddReply("X"));
  RunFailing(1, OddRequest("CA"));
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, SameReplyOnAnEvenPortLooksAtByte14) {
  // OddReply has 'O' at 14; the even form finds no field 6 in it.
  UsePortParity(false);
  FirstReplies(OddReply("X"));
  RunFailing(1, EvenRequest("SA"));
  ExpectEmptyReversal();
}

TEST_F(AutomaticReversalTest, EvenPortRefusalAtByte14) {
  UsePortParity(false);
  FirstReplies(EvenReply("FIELD-6!", "EIGHTEEN", "X"));
  RunFailing(1, EvenRequest("SA"));
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, KindThreeApprovalIsReversed) {
  FirstReplies(Kind3Reply("FIELD5"));
  RunFailing(3, Kind3Request("0100", kMainElements));
  EXPECT_EQ(ReversalRecord().request, MainKind3Reversal());
}

TEST_F(AutomaticReversalTest, KindThreeLength0030KeepsThirtyFiveBytesAndNoReversal) {
  FirstReplies(Kind3Reply("FIELD5", "0030"));
  RunFailing(3, Kind3Request("0100", kMainElements));
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, KindThreeWithoutApprovalCode) {
  std::string reply = Kind3Reply("FIELD5");
  reply[43] = '5';
  FirstReplies(reply);
  RunFailing(3, Kind3Request("0100", kMainElements));
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, KindTwoReversal) {
  FirstReplies(Kind2Reply());
  const std::string block("\x00\x1c\x03", 3);
  RunFailing(2, Kind2Request("NA", block));
  EXPECT_EQ(ReversalRecord().request, Kind2Reversal("0176", block));
}

TEST_F(AutomaticReversalTest, KindTwoRefusalAtByte31) {
  FirstReplies(Kind2Reply("X"));
  RunFailing(2, Kind2Request("NA", "abc"));
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, KindTwoCodeWithoutReversalSendsAnEmptyMessage) {
  FirstReplies(Kind2Reply());
  RunFailing(2, Kind2Request("NC", "abc"));
  ExpectEmptyReversal();
}

TEST_F(AutomaticReversalTest, OtherKindsNeverReverse) {
  FirstReplies(Kind2Reply());
  RunFailing(7, Kind2Request("NA", "abc"));
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, CompletedTransactionIsNotReversed) {
  UsePortParity(false);
  FirstReplies(EvenReply(), EotMode::kSend);
  EXPECT_GT(Request(1, EvenRequest("SA").substr(1)), 0);
  ExpectNoReversal();
}

TEST_F(AutomaticReversalTest, ReversalDoesNotWaitForEot) {
  // The reversal's server never sends EOT; the call must not sit out the
  // three-second EOT wait for it.
  FirstReplies(Kind2Reply(), EotMode::kClose, EotMode::kSilent);
  const auto start = std::chrono::steady_clock::now();
  RunFailing(2, Kind2Request("NE", "abc"));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.9);  // short of the 3 s it must not sit out
  EXPECT_EQ(ReversalRecord().request, Kind2Reversal("0176", "abc"));
}

TEST_F(AutomaticReversalTest, UnreachableReversalServerLeavesTheResultAlone) {
  // The first connection's server refuses everything after it: the reversal's
  // connect fails silently.
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index == 0) {
      script.reply = [](const std::string&) { return Kind2Reply(); };
      script.eot = EotMode::kClose;
    } else {
      script.fault = authlink_sim::ReplyFault::kCloseAtAccept;
    }
    return script;
  });
  RunFailing(2, Kind2Request("NA", "abc"));
  ASSERT_TRUE(server_->WaitForRecords(2, 60000));
  EXPECT_FALSE(server_->Records()[1].request_ok);
}

}  // namespace
}  // namespace authlink_test
