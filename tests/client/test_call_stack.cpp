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
#if !defined(__x86_64__) && !defined(__arm__)
    // The bounds are the terminals' targets'; s390x, say, saves 160 bytes
    // of registers in every frame.
    GTEST_SKIP() << "bounds set for x86-64 and 32-bit ARM";
#endif
    JournalTest::SetUp();
    conf_ = folder_->Write("authlink.conf", JournalSettingsText() + "trace_file = calls.trace\n");
    test_support::Backdate(conf_, 60);
    test_support::Backdate(folder_->path() + "/server.pem", 60);
  }

  // Runs one call (named by `what` in the line it prints) on a thread of
  // `bound` bytes; the stack it used must fit. Returns the call's result.
  int Within(const char* what, std::size_t bound, const std::string& message,
             bool second_form = false) {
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
    std::printf("stack used: %zu of %zu bytes: %s\n", used, bound, what);
    EXPECT_GT(used, 0u) << what;
    EXPECT_LE(used, bound) << what;
    return got;
  }
};

TEST_F(CallStack, FirstCallThenWarmCallsOfEitherForm) {
  EXPECT_EQ(Within("RequestApproval, first call, journal", kFirstCallBound, kMessage), 48);
  EXPECT_EQ(Within("RequestApproval, warm, journal", kWarmJournalBound, kMessage), 48);
  EXPECT_EQ(Within("RequestApproval2, warm, journal", kWarmJournalBound, kMessage, true), 48);
}

TEST_F(CallStack, WarmCallsWithoutAJournal) {
  conf_ = folder_->Write("authlink.conf",
                         "server_public_key = server.pem\ntrace_file = calls.trace\n");
  test_support::Backdate(conf_, 60);
  EXPECT_EQ(Within("RequestApproval, first call", kFirstCallBound, kMessage), 48);
  EXPECT_EQ(Within("RequestApproval, warm", kWarmCallBound, kMessage), 48);
  EXPECT_EQ(Within("RequestApproval2, warm", kWarmCallBound, kMessage, true), 48);
}

TEST_F(CallStack, FirstCallOfTheSecondForm) {
  EXPECT_EQ(Within("RequestApproval2, first call, journal", kFirstCallBound, kMessage, true), 48);
}

TEST_F(CallStack, DueReversalDelivered) {
  FailTheReversalWith(ReplyFault::kNone);
  Within("RequestApproval, due reversal delivered", kWorstPathBound, DueRequest().substr(1));
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_DELIVERED);
}

TEST_F(CallStack, DueReversalKeptThenAJournalRound) {
  FailTheReversalWith(ReplyFault::kResetAfterRequest);
  Within("RequestApproval, due reversal kept", kWorstPathBound, DueRequest().substr(1));
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_PENDING);
  EXPECT_EQ(Within("RequestApproval, journal round", kWorstPathBound, kMessage), 48);
  EXPECT_EQ(LastOutcome().pending_reversals, 0);
  EXPECT_EQ(ReplyText(), kMessage);
}

}  // namespace
}  // namespace authlink_test
