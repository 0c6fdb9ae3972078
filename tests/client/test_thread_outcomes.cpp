// The outcome record is the calling thread's own: lanes of request calls
// from many threads against several hosts, most of them faulting, each
// reading after every call the record of that call; a thread that made no
// call reads NONE, while LastReply stays one for the module.
// CI runs the Overlapping cases under ThreadSanitizer
// (scripts/ci/12-thread-sanitizer.sh).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "authlink.h"
#include "tests/support/journal_settings.h"
#include "tests/support/outcome_lanes.h"

namespace authlink_test {
namespace {

constexpr int kLanes = 16;
constexpr int kCallsEach = 20;  // 320 calls in all

// The record of a thread that has made no call.
void ExpectNoCallRecord(const AuthlinkOutcome& outcome) {
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_NONE);
  EXPECT_EQ(outcome.error_code, 0);
  EXPECT_EQ(outcome.message_kind, 0);
  EXPECT_EQ(outcome.message_length, 0);
  EXPECT_EQ(outcome.reversal, AUTHLINK_REVERSAL_NONE);
  EXPECT_EQ(outcome.pending_reversals, -1);
}

// One server per kind of host, on ports of its own.
class OverlappingOutcomesTest : public ApprovalTest {
 protected:
  void SetUp() override {
    ApprovalTest::SetUp();
    for (const LaneHost& host : LaneHosts()) {
      servers_.push_back(StartLaneServer(host, TestPrivateKeyPem()));
      ASSERT_NE(servers_.back(), nullptr) << host.name;
    }
  }

  // The lane's calls, each to the next host, so that in each round the lanes
  // call different hosts. Every lane reads its record only once all have
  // made that round's call: a record shared by the module would show
  // another lane's call. What did not match, one text per call.
  std::vector<std::string> Lane(int lane, int pending) {
    std::vector<std::string> problems;
    const std::vector<LaneHost>& hosts = LaneHosts();
    for (int round = 0; round < kCallsEach; ++round) {
      const std::size_t at = static_cast<std::size_t>(lane + round) % hosts.size();
      const LaneCall call = CallHost(hosts[at], servers_[at]->port(), lane);
      AllArrive();
      const std::string problem = CheckOwnRecord(call, pending);
      if (!problem.empty()) problems.push_back(problem);
      AllArrive();  // no lane calls again before every lane has read
    }
    return problems;
  }

  // Waits until every lane has arrived here as often as this one.
  void AllArrive() {
    std::unique_lock<std::mutex> hold(lock_);
    const long generation = generation_;
    if (++arrived_ == kLanes) {
      arrived_ = 0;
      ++generation_;
      all_arrived_.notify_all();
      return;
    }
    all_arrived_.wait(hold, [&] { return generation_ != generation; });
  }

  // Every lane on its own thread; the calls whose record was not their own.
  std::vector<std::string> RunLanes(int pending) {
    std::vector<std::vector<std::string>> problems(kLanes);
    ::testing::internal::CaptureStderr();  // the unsealing failures' lines
    std::vector<std::thread> threads;
    for (int lane = 0; lane < kLanes; ++lane) {
      threads.emplace_back([this, lane, pending, &problems] {
        problems[static_cast<std::size_t>(lane)] = Lane(lane, pending);
      });
    }
    for (std::thread& thread : threads) thread.join();
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> all;
    for (const std::vector<std::string>& lane : problems) {
      all.insert(all.end(), lane.begin(), lane.end());
    }
    return all;
  }

  std::mutex lock_;
  std::condition_variable all_arrived_;
  int arrived_ = 0;
  long generation_ = 0;
  std::vector<std::unique_ptr<authlink_sim::Server>> servers_;
};

TEST_F(OverlappingOutcomesTest, EachThreadReadsItsOwnCallsRecord) {
  const std::vector<std::string> problems = RunLanes(-1);
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << kLanes * kCallsEach
                                << " records not the call's own, first: " << problems[0];
}

// With the journal and the trace on, the record still follows the thread;
// the pending count depends on the other lanes' reversals in flight.
TEST_F(OverlappingOutcomesTest, EachThreadReadsItsOwnCallsRecordWithJournalAndTrace) {
  const std::string settings = JournalSettingsText() + "trace_file = authlink.trace\n";
  folder_->Write("authlink.conf", settings);
  const std::vector<std::string> problems = RunLanes(-2);
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << kLanes * kCallsEach
                                << " records not the call's own, first: " << problems[0];
}

TEST_F(OverlappingOutcomesTest, NoneOnAThreadWithoutCallsWhileLastReplyIsShared) {
  const LaneHost& completes = LaneHosts()[0];
  std::string caller_problem = "not run";
  std::thread caller(
      [&] { caller_problem = CheckOwnRecord(CallHost(completes, servers_[0]->port(), 3), -1); });
  caller.join();
  EXPECT_EQ(caller_problem, "");
  AuthlinkOutcome outcome;
  std::string last_reply;
  std::thread reader([&] {
    std::memset(&outcome, 0x55, sizeof outcome);
    EXPECT_EQ(AuthlinkGetOutcome(&outcome, sizeof outcome), 0);
    last_reply = GetRecvMsg();
  });
  reader.join();
  ExpectNoCallRecord(outcome);
  // The reference server's reply is the message itself.
  EXPECT_EQ(last_reply, LaneMessage(completes, 3));
}

// The on-demand round writes the thread's record too: no transaction of its
// own, and the count it returned.
class OutcomeOfTheRoundTest : public JournalTest {};

TEST_F(OutcomeOfTheRoundTest, RecordsWhatTheRoundReturned) {
  EXPECT_EQ(RequestTo("127.0.0.1", RefusingPort()), 0);
  EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_NOT_CONNECTED);
  EXPECT_EQ(AuthlinkSendPendingReversals(), 0);
  AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_NONE);
  EXPECT_EQ(outcome.error_code, 0);
  EXPECT_EQ(outcome.message_kind, 0);
  EXPECT_EQ(outcome.message_length, 0);
  EXPECT_EQ(outcome.reversal, AUTHLINK_REVERSAL_NONE);
  EXPECT_EQ(outcome.pending_reversals, 0);

  // Without a journal the round returns -1, and so reads the record.
  folder_->Write("authlink.conf", "server_public_key = server.pem\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AuthlinkSendPendingReversals(), -1);
  ::testing::internal::GetCapturedStderr();
  ExpectNoCallRecord(LastOutcome());
}

}  // namespace
}  // namespace authlink_test
