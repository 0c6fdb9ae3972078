// The client against every fault mode of the reference server: each case
// must end with its documented result within its time bound, and leave no
// descriptor open. The bounds count from a plain call's time on the same
// machine, measured first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "authlink.h"
#include "tests/support/raw_peer.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;

// ---- the reference server's fault modes ---------------------------------------

struct SimCase {
  const char* name;
  ReplyFault fault;
  const char* length_field;
  bool one_byte_per_send;
  EotMode eot;
  int eot_delay_ms;
  int timeout;           // ReceiveTimeout
  int result;            // 48: completed
  const char* reply_utf8;  // text behind "LX" on failure; null: any receive failure
  double bound_seconds;    // short of the limit that the case must not sit out,
                           // counted from a plain call's time
};

// Short of the 3 s EOT wait, the shortest limit a needless wait would sit out.
constexpr double kAtOnce = 2.7;

// Test listings show the case by its name.
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class SimFaultTest : public HostileServerTest, public ::testing::WithParamInterface<SimCase> {};

TEST_P(SimFaultTest, EndsWithItsDocumentedResultInTime) {
  const SimCase& c = GetParam();
  const double plain_seconds = PlainCallSeconds();
  authlink_sim::Script script;
  script.reply = [](const std::string&) { return std::string(40, 'R'); };
  script.fault = c.fault;
  script.length_field = c.length_field;
  script.one_byte_per_send = c.one_byte_per_send;
  script.eot = c.eot;
  script.eot_delay_ms = c.eot_delay_ms;
  Script(script);
  const int before = OpenDescriptors();
  ::testing::internal::CaptureStderr();
  Clock::time_point start = Clock::now();
  int result = Request(kNoReversalKind, kMessage, 0, false, c.timeout);
  const double seconds = SecondsSince(start);
  ::testing::internal::GetCapturedStderr();
  EXPECT_LT(seconds, plain_seconds + c.bound_seconds);
  const std::string text = ReplyText();
  if (c.fault == ReplyFault::kCloseAtAccept && result == -1) {
    EXPECT_EQ(text, "send error!!");  // the reset came before the request went out
  } else {
    EXPECT_EQ(result, c.result);
    if (c.result == 0 && c.reply_utf8 != nullptr) {
      EXPECT_EQ(text, LocalError(c.reply_utf8));
    } else if (c.result == 0) {
      EXPECT_TRUE(text == LocalError("Winsock 수신 오류 : 10054") ||
                  text == LocalError("Winsock 수신 오류(EOF 수신)") ||
                  text == LocalError("Winsock 전송 오류 : 10054") ||
                  text == LocalError("Winsock 전송 오류 : 10053"))
          << text;
    }
  }
  ASSERT_TRUE(server_->WaitForRecords(2, 60000));
  EXPECT_EQ(OpenDescriptors(), before) << "descriptors left open";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SimFaultTest,
    ::testing::Values(
        SimCase{"Plain", ReplyFault::kNone, "", false, EotMode::kSend, 0, 5, 48, "", kAtOnce},
        SimCase{"OneBytePerSend", ReplyFault::kNone, "", true, EotMode::kSend, 0, 5, 48, "",
                kAtOnce},
        SimCase{"BadPadding", ReplyFault::kBadPadding, "", false, EotMode::kSend, 0, 5, 0, "",
                kAtOnce},
        SimCase{"NotBlockMultiple", ReplyFault::kNotBlockMultiple, "", false, EotMode::kSend, 0,
                5, 0, "", kAtOnce},
        SimCase{"LengthField", ReplyFault::kLengthField, "999999", false, EotMode::kSend, 0, 5, 0,
                "Winsock 수신 오류 : 10040", kAtOnce},
        SimCase{"CloseAfterKeyFrame", ReplyFault::kCloseAfterKeyFrame, "", false, EotMode::kSend,
                0, 5, 0, nullptr, kAtOnce},
        SimCase{"CloseAtAccept", ReplyFault::kCloseAtAccept, "", false, EotMode::kSend, 0, 5, 0,
                nullptr, kAtOnce},
        SimCase{"NeverAnswer", ReplyFault::kNeverAnswer, "", false, EotMode::kSend, 0, 2, 0,
                "Winsock 수신 오류 : 10060", 4.9},
        SimCase{"EotWithExtra", ReplyFault::kNone, "", false, EotMode::kSendWithExtra, 0, 5, 48,
                "", kAtOnce},
        SimCase{"OtherByte", ReplyFault::kNone, "", false, EotMode::kOtherByte, 0, 5, 0, "",
                kAtOnce},
        SimCase{"EotDelayedPastItsLimit", ReplyFault::kNone, "", false, EotMode::kDelayed, 3500,
                5, 0, "Winsock 수신 오류 : 10060", 4.9},
        SimCase{"EotDelayedWithinItsLimit", ReplyFault::kNone, "", false, EotMode::kDelayed, 1000,
                5, 48, "", kAtOnce},
        SimCase{"CloseInsteadOfEot", ReplyFault::kNone, "", false, EotMode::kClose, 0, 5, 0, "",
                kAtOnce},
        SimCase{"SilentInsteadOfEot", ReplyFault::kNone, "", false, EotMode::kSilent, 0, 30, 0,
                "Winsock 수신 오류 : 10060", 29.0}),
    [](const ::testing::TestParamInfo<SimCase>& info) { return info.param.name; });

}  // namespace
}  // namespace authlink_test
