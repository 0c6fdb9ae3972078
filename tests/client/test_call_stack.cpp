// Each request call fits a small stack: the call runs on a thread whose
// stack holds the bound and then a guard page, so a call that needs more
// faults there. The bounds are the aims, with a journal or without: 16 KB on
// the worst paths (the first call's settings and key read, a due reversal
// stored and sent, a journal round), 12 KB for a warm completed call. The
// calls that write a line on stderr are held to the bound of their row too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

  // Within, with stderr caught: the call must have written a line holding
  // `line`, or the path measured is not the one named.
  void WritesLineWithin(const char* what, std::size_t bound, const std::string& message,
                        const std::string& line) {
    ::testing::internal::CaptureStderr();
    Within(what, bound, message);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(line), std::string::npos) << what << ": " << errors;
  }

  // A FIFO where the journal would be: every operation refuses it.
  void FifoAtTheJournal() {
    std::filesystem::remove(JournalPath());
    ASSERT_EQ(mkfifo(JournalPath().c_str(), 0600), 0);
  }

  AuthlinkOutcome outcome_{};
};

// First in the file: the trace's line comes once in a process, and a call
// that fails on its settings writes it for the trace it had before.
TEST_F(CallStack, TraceLineOfAWarmCall) {
  ASSERT_EQ(mkdir((folder_->path() + "/logs").c_str(), 0700), 0);
  conf_ = folder_->Write("authlink.conf",
                         "server_public_key = server.pem\ntrace_file = logs/calls.trace\n");
  test_support::Backdate(conf_, 60);
  Within("RequestApproval, first call", kFirstCallBound, kMessage);
  // The trace's folder gone: the next line's file cannot be opened.
  std::filesystem::remove_all(folder_->path() + "/logs");
  WritesLineWithin("RequestApproval, warm, trace line", kWarmCallBound, kMessage,
                   "authlink: the trace file \"");
}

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

TEST_F(CallStack, SettingsLinesOnAFirstCall) {
  struct Case {
    const char* what;
    const char* settings;
    const char* line;
  };
  // A problem of the file as a whole, and one that stops the reading on its line.
  for (const Case& c :
       {Case{"RequestApproval, first call, settings line", "trace_file = calls.trace\n",
             "server_public_key is missing"},
        Case{"RequestApproval, first call, settings line naming its line",
             "server_public_key = server.pem\nbogus = 1\n", "line 2: unknown setting name"}}) {
    conf_ = folder_->Write("authlink.conf", c.settings);
    test_support::Backdate(conf_, 60);
    WritesLineWithin(c.what, kFirstCallBound, kMessage, c.line);
  }
}

TEST_F(CallStack, JournalLinesOfAWarmCallAndALostReversal) {
  Within("RequestApproval, first call, journal", kJournalFirstCallBound, kMessage);
  FifoAtTheJournal();
  WritesLineWithin("RequestApproval, warm, journal line", kJournalWarmBound, kMessage,
                   "is not a regular file");
  DueReversalServer().Play(server_.get(), 1.0, 1);  // every reversal reset
  WritesLineWithin("RequestApproval, due reversal lost, journal line", kJournalWorstBound,
                   DueRequest().substr(1), "is lost: the reversal journal cannot be written");
  EXPECT_EQ(outcome_.reversal, AUTHLINK_REVERSAL_LOST);
}

TEST_F(CallStack, LostReversalWithoutAJournal) {
  conf_ = folder_->Write("authlink.conf", "server_public_key = server.pem\n");
  test_support::Backdate(conf_, 60);
  Within("RequestApproval, first call", kFirstCallBound, kMessage);
  DueReversalServer().Play(server_.get(), 1.0, 1);
  WritesLineWithin("RequestApproval, due reversal lost, no journal", kFirstCallBound,
                   DueRequest().substr(1), "is lost: no reversal journal");
  EXPECT_EQ(outcome_.reversal, AUTHLINK_REVERSAL_LOST);
}

}  // namespace
}  // namespace authlink_test
