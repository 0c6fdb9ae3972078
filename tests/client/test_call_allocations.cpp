// No request call allocates: not the first one in the process (settings,
// key file, journal opened), not a re-read of changed settings, not a warm
// call, a due reversal or a journal round. The calls' own thread is counted
// (the reference server runs on another).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authlink.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/file_times.h"
#include "tests/support/journal_settings.h"

namespace authlink_test {
namespace {

using authlink_sim::ReplyFault;
using test_support::AllocationCount;
using test_support::CountAllocations;

class CallAllocations : public JournalTest {
 protected:
  void SetUp() override {
    if (!test_support::AllocationsCounted()) GTEST_SKIP() << "allocations not seen here";
    JournalTest::SetUp();
    // A trace too, so that its lines are counted with the calls.
    conf_ = folder_->Write("authlink.conf",
                           JournalSettingsText() + "trace_file = calls.trace\n");
  }

  // Settings and key written long enough ago to be kept between calls.
  void Settle() {
    test_support::Backdate(conf_, 60);
    test_support::Backdate(folder_->path() + "/server.pem", 60);
  }

  // The call alone is counted: its message is made beforehand.
  AllocationCount Counted(const std::string& message, bool second_form = false) {
    std::vector<char> bytes(message.begin(), message.end());
    const int length = static_cast<int>(bytes.size());
    const int port = server_->port();
    CountAllocations counter;
    if (second_form) {
      RequestApproval2(nullptr, "127.0.0.1", port, 2, bytes.data(), length, reply_, 5, 0);
    } else {
      RequestApproval("127.0.0.1", port, 2, bytes.data(), length, reply_, 5, 0);
    }
    return counter.Stop();
  }
};

#define EXPECT_NO_ALLOCATION(count)                                           \
  EXPECT_EQ((count).calls, 0) << (count).bytes << " bytes in " << (count).calls \
                              << " allocations"

TEST_F(CallAllocations, FirstCallAndReReadsOfChangedSettings) {
  Settle();
  EXPECT_NO_ALLOCATION(Counted(kMessage));
  EXPECT_EQ(ReplyText(), kMessage);
  // Written anew: the next call reads settings and key again.
  conf_ = folder_->Write("authlink.conf", JournalSettingsText() + "trace_file = other.trace\n");
  EXPECT_NO_ALLOCATION(Counted(kMessage));
  EXPECT_NO_ALLOCATION(Counted(kMessage));
  EXPECT_EQ(ReplyText(), kMessage);
}

TEST_F(CallAllocations, WarmCallOfEitherForm) {
  Settle();
  Request(2, kMessage);
  EXPECT_NO_ALLOCATION(Counted(kMessage));
  EXPECT_NO_ALLOCATION(Counted(kMessage, true));
  EXPECT_EQ(ReplyText(), kMessage);
  AuthlinkOutcome outcome;
  CountAllocations counter;
  EXPECT_EQ(AuthlinkGetOutcome(&outcome, sizeof outcome), 0);
  EXPECT_NE(GetRecvMsg(), nullptr);
  EXPECT_NO_ALLOCATION(counter.Stop());
}

TEST_F(CallAllocations, DueReversalDelivered) {
  Settle();
  FailTheReversalWith(ReplyFault::kNone);
  EXPECT_NO_ALLOCATION(Counted(DueRequest().substr(1)));
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_DELIVERED);
}

TEST_F(CallAllocations, DueReversalKeptThenDeliveredByTheRounds) {
  Settle();
  FailTheReversalWith(ReplyFault::kResetAfterRequest);
  EXPECT_NO_ALLOCATION(Counted(DueRequest().substr(1)));
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_PENDING);
  // The round before the next transaction delivers it.
  EXPECT_NO_ALLOCATION(Counted(kMessage));
  EXPECT_EQ(LastOutcome().pending_reversals, 0);
  ASSERT_TRUE(server_->WaitForRecords(4, 5000));
  EXPECT_EQ(Requests().back(), "2" + kMessage);
  // A round on demand with nothing pending.
  CountAllocations counter;
  EXPECT_EQ(AuthlinkSendPendingReversals(), 0);
  EXPECT_NO_ALLOCATION(counter.Stop());
}

}  // namespace
}  // namespace authlink_test
