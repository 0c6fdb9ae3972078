// The trace against the reference server: every line of a run through the
// failure table, the reversal cases and the journal's deliveries, read by
// Python's JSON parser, with the right values.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "authlink.h"
#include "tests/client/trace_fixture.h"
#include "tests/reversal/reversal_messages.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;
using authlink_sim::Script;

// ---- the failure table and the reversal cases ------------------------------------

struct TraceCase {
  const char* name;
  int kind;
  std::string message;
  std::function<Script(int index)> script;
  int timeout;
  int result;
  const char* outcome;
  const char* reversal;
  int steps_reached;  // connect, key_exchange, request, reply, ack_eot in turn
  std::set<int> codes;
  std::set<int> bytes_sent;  // empty: from the server's record of the exchange
  int bytes_received;        // -1: from the server's record of the exchange
  double slowest_step_ms;    // the step that waits out a time limit lasts at least this
};

void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

std::function<Script(int)> Every(ReplyFault fault, EotMode eot = EotMode::kSend,
                                 const char* length_field = "") {
  return [=](int) {
    Script script;
    script.fault = fault;
    script.eot = eot;
    script.length_field = length_field;
    return script;
  };
}

class TraceLineTest : public TraceTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceLineTest, SaysWhatTheCallDidAndHowLongEachStepTook) {
  const TraceCase& c = GetParam();
  server_->SetScript(c.script);
  const auto started = std::chrono::system_clock::now();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(c.kind, c.message.substr(1), 0, false, c.timeout), c.result);
  const auto returned = std::chrono::system_clock::now();
  ::testing::internal::GetCapturedStderr();
  const TraceFields line = OnlyLine();
  ASSERT_FALSE(line.empty());

  // Stamped during the call, however long the machine made it take.
  const auto ms = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const long long stamped = std::stoll(line.at("time_ms"));
  EXPECT_GE(stamped, ms(started));
  EXPECT_LE(stamped, ms(returned));
  EXPECT_EQ(line.at("event"), "\"request\"");
  EXPECT_EQ(line.at("server"), Server());
  EXPECT_EQ(line.at("kind"), std::to_string(c.kind));
  EXPECT_EQ(line.at("kind_sent"), std::to_string(c.kind));
  EXPECT_EQ(line.at("message_length"), std::to_string(c.message.size() - 1));
  EXPECT_EQ(line.at("result"), std::to_string(c.result));
  EXPECT_EQ(line.at("outcome"), std::string("\"") + c.outcome + "\"");
  EXPECT_EQ(c.codes.count(std::stoi(line.at("error_code"))), 1u) << line.at("error_code");
  EXPECT_EQ(line.at("reversal"), std::string("\"") + c.reversal + "\"");
  EXPECT_EQ(line.at("connect_attempts"), "1");
  EXPECT_EQ(line.at("library_version"), "\"" AUTHLINK_VERSION_TEXT "\"");

  double steps = 0, slowest = 0;
  for (int i = 0; i < 5; ++i) {
    if (i >= c.steps_reached) {
      EXPECT_EQ(line.at(kSteps[i]), "null") << kSteps[i];
      continue;
    }
    const double ms = Ms(line, kSteps[i]);
    EXPECT_GE(ms, 0) << kSteps[i];
    steps += ms;
    slowest = std::max(slowest, ms);
  }
  EXPECT_GE(slowest, c.slowest_step_ms);
  const bool reversed = std::string(c.reversal) != "NONE";
  if (reversed) {
    steps += Ms(line, "ms.reversal");
  } else {
    EXPECT_EQ(line.at("ms.reversal"), "null");
  }
  EXPECT_LE(steps, Ms(line, "ms.total") + 0.01);

  const std::vector<authlink_sim::Record> records = server_->Records();
  ASSERT_FALSE(records.empty());
  const authlink_sim::Record& first = records[0];
  std::set<int> sent = c.bytes_sent;
  if (sent.empty()) {
    sent = {static_cast<int>(first.key_frame.size() + first.request_frame.size()) + 1};
  }
  const int received = c.bytes_received >= 0
                           ? c.bytes_received
                           : 6 + (static_cast<int>(first.reply.size()) / 16 + 1) * 16;
  EXPECT_EQ(sent.count(std::stoi(line.at("bytes_sent"))), 1u) << line.at("bytes_sent");
  EXPECT_EQ(line.at("bytes_received"), std::to_string(received));
}


const std::string kKind7 = "2" + kMessage;
const std::set<int> kSentWhole = {kKeyFrame + kRequestFrame + 1};
const std::set<int> kSentNoAck = {kKeyFrame + kRequestFrame};

INSTANTIATE_TEST_SUITE_P(
    Rows, TraceLineTest,
    ::testing::Values(
        TraceCase{"Completed", 7, kKind7, Every(ReplyFault::kNone), 5, 48, "COMPLETED", "NONE", 5,
                  {0}, kSentWhole, kReplyFrame + 1, 0},
        TraceCase{"EofBeforeTheReply", 7, kKind7, Every(ReplyFault::kCloseAfterKeyFrame), 5, 0,
                  "NO_REPLY", "NONE", 4, {0, 10054}, kSentNoAck, 0, 0},
        TraceCase{"ReplyTimeOut", 7, kKind7, Every(ReplyFault::kNeverAnswer), 1, 0, "NO_REPLY",
                  "NONE", 4, {10060}, kSentNoAck, 0, 990},
        TraceCase{"ReplyDoesNotUnseal", 7, kKind7, Every(ReplyFault::kBadPadding), 5, 0,
                  "NO_REPLY", "NONE", 4, {0}, kSentNoAck, 0, 0},
        TraceCase{"BadLengthField", 7, kKind7,
                  Every(ReplyFault::kLengthField, EotMode::kSend, "999999"), 5, 0, "NO_REPLY",
                  "NONE", 4, {10040}, kSentNoAck, 0, 0},
        TraceCase{"OtherByteInsteadOfEot", 7, kKind7,
                  Every(ReplyFault::kNone, EotMode::kOtherByte), 5, 0, "UNACKNOWLEDGED", "NONE",
                  5, {0}, kSentWhole, kReplyFrame, 0},
        TraceCase{"NoEot", 7, kKind7, Every(ReplyFault::kNone, EotMode::kSilent), 5, 0,
                  "UNACKNOWLEDGED", "NONE", 5, {10060}, kSentWhole, kReplyFrame, 2990},
        TraceCase{"ResetBeforeTheAck", 7, kKind7, Every(ReplyFault::kResetAfterReply), 5, 0,
                  "UNACKNOWLEDGED", "NONE", 5, {0, 10053, 10054},
                  {kKeyFrame + kRequestFrame, kKeyFrame + kRequestFrame + 1}, kReplyFrame, 0},
        TraceCase{"ReversalDelivered", 2, Kind2Request("NA", "abc"),
                  Unacknowledged(Kind2Reply(), ReplyFault::kNone), 1, 0, "UNACKNOWLEDGED",
                  "DELIVERED", 5, {0}, {}, -1, 0},
        TraceCase{"KindThreeReversalDelivered", 3, Kind3Request("0100", kMainElements),
                  Unacknowledged(Kind3Reply("FIELD5"), ReplyFault::kNone), 1, 0,
                  "UNACKNOWLEDGED", "DELIVERED", 5, {0}, {}, -1, 0},
        TraceCase{"RefusalMark", 2, Kind2Request("NA", "abc"),
                  Unacknowledged(Kind2Reply("X"), ReplyFault::kNone), 1, 0, "UNACKNOWLEDGED",
                  "NONE", 5, {0}, {}, -1, 0},
        TraceCase{"EmptyReversal", 2, Kind2Request("NC", "abc"),
                  Unacknowledged(Kind2Reply(), ReplyFault::kNone), 1, 0, "UNACKNOWLEDGED",
                  "EMPTY", 5, {0}, {}, -1, 0},
        TraceCase{"ReversalLost", 2, Kind2Request("NA", "abc"),
                  Unacknowledged(Kind2Reply(), ReplyFault::kCloseAtAccept), 1, 0,
                  "UNACKNOWLEDGED", "LOST", 5, {0}, {}, -1, 0}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return info.param.name; });

// The calls that end before an exchange, or early in it.
TEST_F(TraceTest, CallsThatEndBeforeTheReply) {
  const int refusing = RefusingPort();
  EXPECT_EQ(RequestTo("127.0.0.1", refusing), 0);
  EXPECT_EQ(RequestTo("127.0.0.1", refusing, 1), 0);
  EXPECT_EQ(RequestTo("local\"host", server_->port()), 0);
  EXPECT_EQ(Request(2, std::string(2031, 'm')), -1);
  // A kind-4 message rewritten into kind 2 (234 bytes as sent).
  const std::string kind4 = "0000 NA" + std::string(219, 'x') + "??" + "QUJD" + "\x1c\x03\x0d";
  EXPECT_EQ(Request(4, kind4), 240);
  // Settings that cannot be read: the trace of the last settings read.
  setenv("AUTHLINK_CONFIG", (folder_->path() + "/absent.conf").c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, kMessage), 0);
  ::testing::internal::GetCapturedStderr();

  const std::vector<TraceFields> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  const std::string refused_at = "\"127.0.0.1:" + std::to_string(refusing) + "\"";
  struct Row {
    const char* server;
    const char* outcome;
    const char* error_code;
    const char* attempts;
    int steps_reached;
    const char* kind_sent;
    const char* message_length;
  } rows[] = {{refused_at.c_str(), "NOT_CONNECTED", "10061", "1", 1, "2", "8"},
              {refused_at.c_str(), "NOT_CONNECTED", "10061", "12", 1, "2", "8"},
              {"null", "NOT_CONNECTED", "10049", "0", 1, "2", "8"},
              {nullptr, "REFUSED", "0", "0", 0, "2", "2031"},
              {nullptr, "COMPLETED", "0", "1", 5, "2", "234"},
              {nullptr, "NOT_SENT", "0", "0", 0, "2", "37"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Row& row = rows[i];
    const TraceFields& line = lines[i];
    SCOPED_TRACE(row.outcome);
    EXPECT_EQ(line.at("server"), row.server != nullptr ? row.server : Server());
    EXPECT_EQ(line.at("outcome"), std::string("\"") + row.outcome + "\"");
    EXPECT_EQ(line.at("error_code"), row.error_code);
    EXPECT_EQ(line.at("connect_attempts"), row.attempts);
    EXPECT_EQ(line.at("kind_sent"), row.kind_sent);
    EXPECT_EQ(line.at("message_length"), row.message_length);
    for (int step = 0; step < 5; ++step) {
      EXPECT_EQ(line.at(kSteps[step]) == "null", step >= row.steps_reached) << kSteps[step];
    }
    EXPECT_NE(line.at("ms.total"), "null");
  }
  EXPECT_EQ(lines[4].at("kind"), "4");
  // Twelve refused attempts, each with its 500 ms slot.
  EXPECT_GE(Ms(lines[1], "ms.connect"), 12 * 500 - 50);
}

// A reversal kept in the journal, a delivery that fails, one that succeeds.
TEST_F(TraceTest, OneLinePerJournalDelivery) {
  Configure("trace_file = authlink.trace\n"
            "reversal_journal = reversals.journal\n"
            "reversal_journal_key = 000102030405060708090A0B0C0D0E0F\n");
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index == 0) script.eot = EotMode::kClose;
    if (index == 1 || index == 2) script.fault = ReplyFault::kCloseAtAccept;
    return script;
  });
  const std::string message = Kind2Request("NA", "abc").substr(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, message, 0, false, 1), 0);
  EXPECT_GT(Request(2, message, 0, false, 1), 0);
  EXPECT_GT(Request(2, message, 0, false, 1), 0);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(server_->WaitForRecords(6, 60000));
  const std::vector<authlink_sim::Record> records = server_->Records();

  const std::vector<TraceFields> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  const char* events[] = {"request", "journal-delivery", "request", "journal-delivery", "request"};
  const char* reversals[] = {"PENDING", "PENDING", "NONE", "DELIVERED", "NONE"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i].at("event"), std::string("\"") + events[i] + "\"") << i;
    EXPECT_EQ(lines[i].at("reversal"), std::string("\"") + reversals[i] + "\"") << i;
    EXPECT_EQ(lines[i].at("server"), Server());
    EXPECT_EQ(lines[i].at("kind_sent"), "2");
  }
  const std::set<std::string> failed = {"\"NOT_SENT\"", "\"NO_REPLY\""};
  EXPECT_EQ(failed.count(lines[1].at("outcome")), 1u) << lines[1].at("outcome");
  EXPECT_EQ(lines[1].at("result"), "0");
  const TraceFields& delivery = lines[3];
  const authlink_sim::Record& delivered = records[4];
  EXPECT_EQ(delivery.at("outcome"), "\"COMPLETED\"");
  EXPECT_EQ(delivery.at("result"), "1");
  EXPECT_EQ(delivery.at("kind"), "2");
  EXPECT_EQ(delivery.at("message_length"), std::to_string(delivered.request.size()));
  EXPECT_EQ(delivery.at("connect_attempts"), "1");
  EXPECT_EQ(delivery.at("bytes_sent"),
            std::to_string(delivered.key_frame.size() + delivered.request_frame.size() + 1));
  EXPECT_EQ(delivery.at("bytes_received"),
            std::to_string(6 + (delivered.reply.size() / 16 + 1) * 16));
  for (const char* step : kSteps) EXPECT_NE(delivery.at(step), "null") << step;
  EXPECT_EQ(delivery.at("ms.reversal"), "null");
  // The round runs inside the request call, which counts it in its total.
  EXPECT_GE(Ms(lines[4], "ms.total"), Ms(delivery, "ms.total"));
}

}  // namespace
}  // namespace authlink_test
