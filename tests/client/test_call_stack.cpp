// Each request call fits a small stack: the call runs on a thread whose
// stack holds the bound and then a guard page, so a call that needs more
// faults there. The bounds are what the calls need today, a little over
// the 16 KB (worst path) and 12 KB (warm call) aimed at: the journal's file
// checks keep whole paths on the stack (4 KB) on the first call, the
// reversal's store and each round.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "authlink.h"
#include "tests/support/file_times.h"
#include "tests/support/journal_settings.h"
#include "tests/support/small_stack.h"

namespace authlink_test {
namespace {

using authlink_sim::ReplyFault;

constexpr std::size_t kFirstCallBound = 18 * 1024;    // settings, key file, journal opened
constexpr std::size_t kWorstPathBound = 23 * 1024;    // a due reversal kept, a journal round
constexpr std::size_t kWarmCallBound = 13 * 1024;     // without a journal
constexpr std::size_t kWarmJournalBound = 15 * 1024;  // its round counts the journal

class CallStack : public JournalTest {
 protected:
  void SetUp() override {
    if (!test_support::StackBoundsMeasurable()) GTEST_SKIP() << "sanitizer frames";
    JournalTest::SetUp();
    conf_ = folder_->Write("authlink.conf", JournalSettingsText() + "trace_file = calls.trace\n");
    test_support::Backdate(conf_, 60);
    test_support::Backdate(folder_->path() + "/server.pem", 60);
  }

  // The stack one call used on a thread of `bound` bytes, with its result.
  std::size_t Used(std::size_t bound, const std::string& message, bool second_form = false,
                   int* result = nullptr) {
    std::vector<char> bytes(message.begin(), message.end());
    const int length = static_cast<int>(bytes.size());
    const int port = server_->port();
    int got = 0;
    const std::size_t used = test_support::RunOnSmallStack(bound, [&] {
      got = second_form ? RequestApproval2(nullptr, "127.0.0.1", port, 2, bytes.data(), length,
                                           reply_, 5, 0)
                        : RequestApproval("127.0.0.1", port, 2, bytes.data(), length, reply_,
                                          5, 0);
    });
    if (result != nullptr) *result = got;
    std::printf("stack used: %zu of %zu bytes\n", used, bound);
    return used;
  }
};

TEST_F(CallStack, FirstCallThenWarmCallsOfEitherForm) {
  int result = 0;
  EXPECT_LE(Used(kFirstCallBound, kMessage, false, &result), kFirstCallBound);
  EXPECT_EQ(result, 48);
  EXPECT_LE(Used(kWarmJournalBound, kMessage, false, &result), kWarmJournalBound);
  EXPECT_EQ(result, 48);
  EXPECT_LE(Used(kWarmJournalBound, kMessage, true, &result), kWarmJournalBound);
  EXPECT_EQ(result, 48);
}

TEST_F(CallStack, WarmCallsWithoutAJournal) {
  conf_ = folder_->Write("authlink.conf", "server_public_key = server.pem\ntrace_file = calls.trace\n");
  test_support::Backdate(conf_, 60);
  int result = 0;
  EXPECT_LE(Used(kFirstCallBound, kMessage, false, &result), kFirstCallBound);
  EXPECT_LE(Used(kWarmCallBound, kMessage, false, &result), kWarmCallBound);
  EXPECT_EQ(result, 48);
  EXPECT_LE(Used(kWarmCallBound, kMessage, true, &result), kWarmCallBound);
  EXPECT_EQ(result, 48);
}

TEST_F(CallStack, FirstCallOfTheSecondForm) {
  int result = 0;
  EXPECT_LE(Used(kFirstCallBound, kMessage, true, &result), kFirstCallBound);
  EXPECT_EQ(result, 48);
}

TEST_F(CallStack, DueReversalDelivered) {
  FailTheReversalWith(ReplyFault::kNone);
  EXPECT_LE(Used(kWorstPathBound, DueRequest().substr(1)), kWorstPathBound);
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_DELIVERED);
}

TEST_F(CallStack, DueReversalKeptThenAJournalRound) {
  FailTheReversalWith(ReplyFault::kResetAfterRequest);
  EXPECT_LE(Used(kWorstPathBound, DueRequest().substr(1)), kWorstPathBound);
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_PENDING);
  EXPECT_LE(Used(kWorstPathBound, kMessage), kWorstPathBound);
  EXPECT_EQ(LastOutcome().pending_reversals, 0);
  EXPECT_EQ(ReplyText(), kMessage);
}

}  // namespace
}  // namespace authlink_test
