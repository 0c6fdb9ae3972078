// Each request call fits a small stack: the call runs on a thread whose
// stack holds the bound and then a guard page, so a call that needs more
// faults there. The bounds are the aims, with a journal or without: 16 KB on
// the worst paths (the first call's settings and key read, a due reversal
// stored and sent, a journal round), 12 KB for a warm completed call.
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

constexpr std::size_t kFirstCallBound = 16 * 1024;         // settings and key file read
constexpr std::size_t kWarmCallBound = 12 * 1024;          // settings and key kept
constexpr std::size_t kJournalFirstCallBound = 16 * 1024;  // the journal opened as well
constexpr std::size_t kJournalWarmBound = 12 * 1024;       // its round counts the journal
constexpr std::size_t kJournalWorstBound = 16 * 1024;      // a due reversal kept, a round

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
  // `bound` bytes; the stack it used must fit. Returns the call's result;
  // outcome_ is that thread's outcome record after it.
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
      AuthlinkGetOutcome(&outcome_, sizeof outcome_);
    });
    std::printf("stack used: %zu of %zu bytes: %s\n", used, bound, what);
    EXPECT_GT(used, 0u) << what;
    EXPECT_LE(used, bound) << what;
    return got;
  }

  AuthlinkOutcome outcome_{};
};

TEST_F(CallStack, FirstCallThenWarmCallsOfEitherForm) {
  EXPECT_EQ(Within("RequestApproval, first call, journal", kJournalFirstCallBound, kMessage), 48);
  EXPECT_EQ(Within("RequestApproval, warm, journal", kJournalWarmBound, kMessage), 48);
  EXPECT_EQ(Within("RequestApproval2, warm, journal", kJournalWarmBound, kMessage, true), 48);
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
  EXPECT_EQ(Within("RequestApproval2, first call, journal", kJournalFirstCallBound, kMessage, true),
            48);
}

TEST_F(CallStack, DueReversalDelivered) {
  FailTheReversalWith(ReplyFault::kNone);
  Within("RequestApproval, due reversal delivered", kJournalWorstBound, DueRequest().substr(1));
  EXPECT_EQ(outcome_.reversal, AUTHLINK_REVERSAL_DELIVERED);
}

TEST_F(CallStack, DueReversalWithoutAJournal) {
  conf_ = folder_->Write("authlink.conf", "server_public_key = server.pem\n");
  test_support::Backdate(conf_, 60);
  Within("RequestApproval, first call", kFirstCallBound, kMessage);
  // Every transaction's EOT withheld: its reversal is due, and delivered.
  server_->SetScript([](int) {
    authlink_sim::Script script;
    script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
    script.eot = authlink_sim::EotMode::kClose;
    return script;
  });
  Within("RequestApproval, due reversal, no journal", kFirstCallBound, DueRequest().substr(1));
  EXPECT_EQ(outcome_.reversal, AUTHLINK_REVERSAL_DELIVERED);
}

TEST_F(CallStack, DueReversalKeptThenAJournalRound) {
  FailTheReversalWith(ReplyFault::kResetAfterRequest);
  Within("RequestApproval, due reversal kept", kJournalWorstBound, DueRequest().substr(1));
  EXPECT_EQ(outcome_.reversal, AUTHLINK_REVERSAL_PENDING);
  EXPECT_EQ(Within("RequestApproval, journal round", kJournalWorstBound, kMessage), 48);
  EXPECT_EQ(outcome_.pending_reversals, 0);
  EXPECT_EQ(ReplyText(), kMessage);
}

}  // namespace
}  // namespace authlink_test
