// The journal's files seen from the calls: a FIFO or a device named as the
// journal is a malformed setting (NOT_SENT, one line, no connection); a FIFO
// put there once the settings are cached makes a due reversal LOST rather
// than hang the call; a lock held by another process holds a round up for
// 2 s, not for as long as it is held, and the round reports the journal
// unusable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "authlink.h"
#include "tests/support/file_times.h"
#include "tests/support/held_lock.h"
#include "tests/support/journal_settings.h"

namespace authlink_test {
namespace {

using authlink_sim::ReplyFault;

TEST_F(JournalTest, FifoOrDeviceNamedAsTheJournalFailsTheCallBeforeItConnects) {
  ASSERT_EQ(mkfifo(JournalPath().c_str(), 0600), 0);
  for (const std::string& journal : {std::string("reversals.journal"), std::string("/dev/null")}) {
    folder_->Write("authlink.conf", JournalSettingsText(journal));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Request(2, kMessage), 0) << journal;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_NOT_SENT) << journal;
    EXPECT_EQ(test_support::LineCount(errors), 1) << errors;
    EXPECT_NE(errors.find("reversal_journal \"" + journal +
                          "\" names a FIFO, device or socket, not a regular file"),
              std::string::npos)
        << errors;
  }
  EXPECT_FALSE(server_->WaitForRecords(1, 200)) << "connected";
}

TEST_F(JournalTest, FifoInPlaceOfTheJournalMakesTheReversalLostNotAHang) {
  test_support::Backdate(conf_, 60);  // settled: the settings are cached
  test_support::Backdate(folder_->path() + "/server.pem", 60);
  EXPECT_EQ(Request(2, kMessage), 48);
  ASSERT_EQ(mkfifo(JournalPath().c_str(), 0600), 0);
  // Connection 1 answers the due transaction and withholds EOT; connection
  // 2, its reversal's, is closed at once.
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index == 1) {
      script.reply = [](const std::string&) { return Kind2Reply(); };
      script.eot = authlink_sim::EotMode::kClose;
    } else if (index == 2) {
      script.fault = ReplyFault::kCloseAtAccept;
    }
    return script;
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, DueRequest().substr(1)), 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_LOST);
  EXPECT_NE(errors.find("is not a regular file"), std::string::npos) << errors;
  EXPECT_NE(errors.find("is lost: the reversal journal cannot be written"), std::string::npos)
      << errors;
  struct stat info;
  ASSERT_EQ(lstat(JournalPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Another process holds the lock while an entry is pending.
TEST_F(JournalTest, LockHeldByAnotherProcessHoldsTheRoundUpTwoSecondsOnly) {
  FailTheReversalWith(ReplyFault::kCloseAtAccept);
  EXPECT_EQ(Request(2, DueRequest().substr(1)), 0);
  ASSERT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_PENDING);
  ASSERT_TRUE(server_->WaitForRecords(2, 60000));

  test_support::HeldLock lock(JournalPath() + ".lock");
  ASSERT_TRUE(lock.held());
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const int pending = AuthlinkSendPendingReversals();
  const double waited = SecondsSince(start);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  lock.Release();

  EXPECT_EQ(pending, -1) << "the journal counts as unusable";
  EXPECT_GE(waited, 2.0) << "the whole lock wait";
  EXPECT_LT(waited, 2.0 + 30.0) << "a generous margin for a loaded machine";
  EXPECT_EQ(test_support::LineCount(errors), 1) << errors;
  EXPECT_NE(errors.find("stayed taken"), std::string::npos) << errors;
  EXPECT_FALSE(server_->WaitForRecords(3, 200)) << "the round went on";
  EXPECT_EQ(AuthlinkSendPendingReversals(), 0) << "delivered once the lock is let go";
}

}  // namespace
}  // namespace authlink_test
