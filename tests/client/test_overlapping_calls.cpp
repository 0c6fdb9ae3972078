// Overlapping request calls with the journal on: threads of one process, and
// processes sharing one journal file. Every reversal that was due reaches
// the server once it answers again, and the journal is never found torn;
// when every first delivery is answered, each reaches it exactly once.
// CI runs these under ThreadSanitizer (scripts/ci/12-thread-sanitizer.sh).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "authlink.h"
#include "tests/support/journal_settings.h"

namespace authlink_test {
namespace {

constexpr int kCallsEach = 20;

// The block that names call `call` of caller `caller`.
std::string Block(int caller, int call) {
  char text[16];
  std::snprintf(text, sizeof text, "C%d-%04d", caller, call);
  return text;
}

class OverlappingCallsTest : public JournalTest {
 protected:
  // One caller's calls; each one's reversal is due.
  void Calls(int caller, int calls = kCallsEach) const {
    for (int call = 0; call < calls; ++call) {
      std::string message = DueRequest(Block(caller, call)).substr(1);
      char reply[2049];
      RequestApproval("127.0.0.1", server_->port(), 2, message.data(),
                      static_cast<int>(message.size()), reply, 2, 0);
    }
  }

  // Once the server answers every reversal: the rest delivered on demand, and
  // each caller's reversals all answered at least once.
  void ExpectEveryReversalDelivered(int callers) {
    EXPECT_EQ(due_.DeliverTheRest(), 0);
    const std::map<std::string, int> answered = AnsweredReversals(*server_);
    int duplicates = 0;
    for (int caller = 0; caller < callers; ++caller) {
      for (int call = 0; call < kCallsEach; ++call) {
        const auto found = answered.find(DueReversal(Block(caller, call)));
        ASSERT_NE(found, answered.end()) << Block(caller, call);
        duplicates += found->second - 1;
      }
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(callers * kCallsEach));
    EXPECT_EQ(SetAsideFiles(folder_->path()), 0);
    RecordProperty("duplicates", duplicates);
  }

  // Callers (threads, or processes with fork) of calls each, every
  // reversal answered the first time: how often the server received each
  // due reversal, over all of them (the goal: 1).
  double ReceivedPerDueReversal(int callers, int calls, bool processes) {
    due_.Play(server_.get(), 0.0, 56);
    std::vector<std::thread> threads;
    std::vector<pid_t> children;
    for (int caller = 0; caller < callers; ++caller) {
      if (!processes) {
        threads.emplace_back([this, caller, calls] { Calls(caller, calls); });
        continue;
      }
      const pid_t child = fork();
      if (child == 0) {
        Calls(caller, calls);
        _exit(0);
      }
      children.push_back(child);
    }
    for (std::thread& thread : threads) thread.join();
    for (pid_t child : children) {
      int status = 0;
      EXPECT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(AuthlinkSendPendingReversals(), 0);
    EXPECT_TRUE(EveryConnectionRecorded(*server_));
    std::map<std::string, int> received;
    for (const authlink_sim::Record& record : server_->Records()) {
      if (record.reversal) ++received[record.request];
    }
    int total = 0;
    for (int caller = 0; caller < callers; ++caller) {
      for (int call = 0; call < calls; ++call) {
        const auto found = received.find(DueReversal(Block(caller, call)));
        EXPECT_NE(found, received.end()) << Block(caller, call);
        if (found != received.end()) total += found->second;
      }
    }
    const double ratio = static_cast<double>(total) / (callers * calls);
    RecordProperty("received_per_due_reversal", std::to_string(ratio));
    std::printf("%d due reversals from %d %s: %d received, %.4f per due reversal\n",
                callers * calls, callers, processes ? "processes" : "threads", total, ratio);
    return ratio;
  }

  // Calls per caller: a few here; AUTHLINK_DUPLICATE_CALLS for a run by hand.
  static int DuplicateCalls(int fallback) {
    const char* text = std::getenv("AUTHLINK_DUPLICATE_CALLS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
  }

  DueReversalServer due_;
};

TEST_F(OverlappingCallsTest, ThreadsOfOneProcess) {
  due_.Play(server_.get(), 0.5, 12);
  std::vector<std::thread> threads;
  for (int caller = 0; caller < 4; ++caller) threads.emplace_back([this, caller] { Calls(caller); });
  for (std::thread& thread : threads) thread.join();
  ExpectEveryReversalDelivered(4);
}

TEST_F(OverlappingCallsTest, TwoProcessesSharingOneJournal) {
  due_.Play(server_.get(), 0.5, 34);
  std::vector<pid_t> children;
  for (int caller = 0; caller < 2; ++caller) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Calls(caller);
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectEveryReversalDelivered(2);
}

// A claim keeps every other round off an entry while its call delivers it:
// each reversal is sent once, every reply having been read.
TEST_F(OverlappingCallsTest, EachDueReversalReachesTheHostOnceFrom32Threads) {
  EXPECT_EQ(ReceivedPerDueReversal(32, DuplicateCalls(4), false), 1.0);
}

TEST_F(OverlappingCallsTest, EachDueReversalReachesTheHostOnceFrom4Processes) {
  EXPECT_EQ(ReceivedPerDueReversal(4, DuplicateCalls(16), true), 1.0);
}

}  // namespace
}  // namespace authlink_test
