// The outcome record of the last request call against the reference server:
// one row per failing step of a transaction, one per reversal case, and the
// kind-4 retry that the record makes possible.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "authlink.h"
#include "tests/reversal/reversal_messages.h"
#include "tests/support/approval_harness.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;

// ---- the transaction's own failures -----------------------------------------

struct StepCase {
  const char* name;
  ReplyFault fault;
  const char* length_field;
  EotMode eot;
  int timeout;
  int result;
  int outcome;
  std::set<int> codes;  // error codes the kernel may give
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class OutcomeStepTest : public ApprovalTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(OutcomeStepTest, TellsHowFarTheTransactionGot) {
  const StepCase& c = GetParam();
  authlink_sim::Script script;
  script.fault = c.fault;
  script.length_field = c.length_field;
  script.eot = c.eot;
  Script(script);
  ::testing::internal::CaptureStderr();
  const int result = Request(7, kMessage, 0, false, c.timeout);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.result);
  const AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, c.outcome);
  EXPECT_EQ(c.codes.count(outcome.error_code), 1u) << outcome.error_code;
  EXPECT_EQ(outcome.message_kind, 7);
  EXPECT_EQ(outcome.message_length, static_cast<int>(kMessage.size()));
  // Kind 7 is never reversed, and no journal is configured.
  EXPECT_EQ(outcome.reversal, AUTHLINK_REVERSAL_NONE);
  EXPECT_EQ(outcome.pending_reversals, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OutcomeStepTest,
    ::testing::Values(
        StepCase{"Completed", ReplyFault::kNone, "", EotMode::kSend, 5, 48,
                 AUTHLINK_OUTCOME_COMPLETED, {0}},
        // The close may reach the client as a reset.
        StepCase{"EofBeforeTheReply", ReplyFault::kCloseAfterKeyFrame, "", EotMode::kSend, 5, 0,
                 AUTHLINK_OUTCOME_NO_REPLY, {0, 10054}},
        StepCase{"ReplyTimeOut", ReplyFault::kNeverAnswer, "", EotMode::kSend, 1, 0,
                 AUTHLINK_OUTCOME_NO_REPLY, {10060}},
        StepCase{"ReplyDoesNotUnseal", ReplyFault::kBadPadding, "", EotMode::kSend, 5, 0,
                 AUTHLINK_OUTCOME_NO_REPLY, {0}},
        StepCase{"BadLengthField", ReplyFault::kLengthField, "999999", EotMode::kSend, 5, 0,
                 AUTHLINK_OUTCOME_NO_REPLY, {10040}},
        StepCase{"CloseInsteadOfEot", ReplyFault::kNone, "", EotMode::kClose, 5, 0,
                 AUTHLINK_OUTCOME_UNACKNOWLEDGED, {0}},
        StepCase{"OtherByteInsteadOfEot", ReplyFault::kNone, "", EotMode::kOtherByte, 5, 0,
                 AUTHLINK_OUTCOME_UNACKNOWLEDGED, {0}},
        StepCase{"NoEot", ReplyFault::kNone, "", EotMode::kSilent, 5, 0,
                 AUTHLINK_OUTCOME_UNACKNOWLEDGED, {10060}},
        // The reset fails the ACK send or the EOT wait, as the kernel orders them.
        StepCase{"ResetBeforeTheAck", ReplyFault::kResetAfterReply, "", EotMode::kSend, 5, 0,
                 AUTHLINK_OUTCOME_UNACKNOWLEDGED, {0, 10053, 10054}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

TEST_F(ApprovalTest, OutcomeOfAConnectThatFails) {
  EXPECT_EQ(RequestTo("127.0.0.1", RefusingPort()), 0);
  AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_NOT_CONNECTED);
  EXPECT_EQ(outcome.error_code, 10061);
  EXPECT_EQ(RequestTo("localhost", server_->port()), 0);
  outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_NOT_CONNECTED);
  EXPECT_EQ(outcome.error_code, 10049);
}

TEST_F(ApprovalTest, OutcomeOfAKeyExchangeThatCannotBeMade) {
  // Settings that cannot be read: nothing is sent and no connection made.
  setenv("AUTHLINK_CONFIG", (folder_->path() + "/absent.conf").c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, kMessage), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReplyText(), "LX");
  EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_NOT_SENT);
  EXPECT_FALSE(server_->WaitForRecords(1, 200));

  // A key too short for one PKCS #1 block: RSA fails once connected.
  std::string conf = folder_->Write("authlink.conf",
                                    "server_public_key_modulus = C5\n"
                                    "server_public_key_exponent = 03\n");
  setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
  EXPECT_EQ(Request(2, kMessage), 0);
  EXPECT_EQ(ReplyText(), "LX");
  const AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_NOT_SENT);
  EXPECT_EQ(outcome.error_code, 0);
  ASSERT_TRUE(server_->WaitForRecords(1, 60000));
  EXPECT_FALSE(server_->Records()[0].key_ok);
}

TEST_F(ApprovalTest, OutcomeOfARefusedCall) {
  std::string longest(2031, 'm');
  EXPECT_EQ(Request(2, longest), -1);
  AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_REFUSED);
  EXPECT_EQ(outcome.message_kind, 2);
  EXPECT_EQ(outcome.message_length, 2031);
  EXPECT_EQ(outcome.pending_reversals, -1);
  char message[] = "0000 XX no block here";
  EXPECT_EQ(RequestApproval("127.0.0.1", server_->port(), 4, message, sizeof message - 1, reply_,
                            5, 0),
            -1);
  outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_REFUSED);
  EXPECT_EQ(outcome.message_kind, 4);
  EXPECT_EQ(outcome.message_length, static_cast<int>(sizeof message - 1));
}

// ---- what followed a failed acknowledgement ---------------------------------

struct ReversalCase {
  const char* name;
  int kind;
  std::string request;  // "2" and the message
  std::string reply;
  ReplyFault second_fault;  // played on the reversal's connection
  int reversal;
  bool lost_line;
};

void PrintTo(const ReversalCase& c, std::ostream* out) { *out << c.name; }

class OutcomeReversalTest : public ApprovalTest,
                            public ::testing::WithParamInterface<ReversalCase> {};

TEST_P(OutcomeReversalTest, SaysWhatBecameOfTheReversal) {
  const ReversalCase& c = GetParam();
  server_->SetScript(Unacknowledged(c.reply, c.second_fault));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(c.kind, c.request.substr(1), 0, false, 1), 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_UNACKNOWLEDGED);
  EXPECT_EQ(outcome.reversal, c.reversal);
  EXPECT_EQ(outcome.pending_reversals, -1);
  if (c.lost_line) {
    const std::string port = std::to_string(server_->port());
    EXPECT_EQ(errors, "authlink: the reversal of a kind-" + std::to_string(c.kind) +
                          " transaction to 127.0.0.1:" + port +
                          " was not delivered and is lost: no reversal journal\n");
  } else {
    EXPECT_EQ(errors, "");
  }
}


INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeReversalTest,
    ::testing::Values(
        ReversalCase{"Delivered", 2, Kind2Request("NA", "abc"), Kind2Reply(), ReplyFault::kNone,
                     AUTHLINK_REVERSAL_DELIVERED, false},
        ReversalCase{"KindThreeDelivered", 3, Kind3Request("0100", kMainElements),
                     Kind3Reply("FIELD5"), ReplyFault::kNone, AUTHLINK_REVERSAL_DELIVERED, false},
        ReversalCase{"RefusalMark", 2, Kind2Request("NA", "abc"), Kind2Reply("X"),
                     ReplyFault::kNone, AUTHLINK_REVERSAL_NONE, false},
        ReversalCase{"KindWithoutReversal", 7, Kind2Request("NA", "abc"), Kind2Reply(),
                     ReplyFault::kNone, AUTHLINK_REVERSAL_NONE, false},
        ReversalCase{"KindThreeWithoutApproval", 3, Kind3Request("0100", kMainElements),
                     Kind3Reply("FIELD5", "0030"), ReplyFault::kNone, AUTHLINK_REVERSAL_NONE,
                     false},
        ReversalCase{"CodeWithoutReversal", 2, Kind2Request("NC", "abc"), Kind2Reply(),
                     ReplyFault::kNone, AUTHLINK_REVERSAL_EMPTY, false},
        // An empty reversal whose own connection fails is still EMPTY, never lost.
        ReversalCase{"EmptyUndelivered", 2, Kind2Request("NC", "abc"), Kind2Reply(),
                     ReplyFault::kCloseAtAccept, AUTHLINK_REVERSAL_EMPTY, false},
        ReversalCase{"LostAtAccept", 2, Kind2Request("NA", "abc"), Kind2Reply(),
                     ReplyFault::kCloseAtAccept, AUTHLINK_REVERSAL_LOST, true},
        ReversalCase{"LostWithoutAnswer", 2, Kind2Request("NA", "abc"), Kind2Reply(),
                     ReplyFault::kNeverAnswer, AUTHLINK_REVERSAL_LOST, true}),
    [](const ::testing::TestParamInfo<ReversalCase>& info) { return info.param.name; });

// ---- the kind-4 retry ---------------------------------------------------------

TEST_F(ApprovalTest, KindFourRetryWithTheRecordSendsTheSameRequest) {
  authlink_sim::Script silent;
  silent.fault = ReplyFault::kNeverAnswer;
  server_->SetScript([silent](int index) { return index == 0 ? silent : authlink_sim::Script{}; });
  std::string text = "0000 NA" + std::string(219, 'x') + "??" + "QUJD" + "\x1c\x03\x0d";
  std::vector<char> message(text.begin(), text.end());
  const int length = static_cast<int>(message.size());
  ASSERT_EQ(RequestApproval("127.0.0.1", server_->port(), 4, message.data(), length, reply_, 1, 0),
            0);
  const AuthlinkOutcome first = LastOutcome();
  EXPECT_EQ(first.outcome, AUTHLINK_OUTCOME_NO_REPLY);
  EXPECT_EQ(first.message_kind, 2);
  EXPECT_EQ(first.message_length, 234);

  EXPECT_GT(RequestApproval("127.0.0.1", server_->port(), first.message_kind, message.data(),
                            first.message_length, reply_, 5, 0),
            0);
  ASSERT_TRUE(server_->WaitForRecords(2, 60000));
  const std::vector<authlink_sim::Record> records = server_->Records();
  EXPECT_EQ(records[1].request, records[0].request);
  EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_COMPLETED);

  // Kind 4 again on the rewritten buffer decodes the decoded block: never the
  // same request (here it is refused).
  const int again =
      RequestApproval("127.0.0.1", server_->port(), 4, message.data(), length, reply_, 5, 0);
  if (again == -1) {
    EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_REFUSED);
  } else {
    ASSERT_TRUE(server_->WaitForRecords(3, 60000));
    EXPECT_NE(server_->Records()[2].request, records[0].request);
  }
}

}  // namespace
}  // namespace authlink_test
