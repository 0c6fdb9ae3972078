// The journal under process death and file modes: a child making calls
// whose reversals are due is killed at random instants, a few hundred times,
// while it journals, delivers or removes entries; and a journal folder that
// cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "authlink.h"
#include "authlink/journal/reversal_journal.h"
#include "tests/support/journal_settings.h"

namespace authlink_test {
namespace {

constexpr int kKills = 300;

std::string Block(int call) {
  char text[16];
  std::snprintf(text, sizeof text, "K%07d", call);
  return text;
}

// What a report of a call that has begun carries instead of a reversal value.
constexpr int kCallBegun = -1;

// Calls from `first` on, each reporting its number on `report` as it begins
// and, with its reversal value, once it returned, until the process is killed.
[[noreturn]] void CallUntilKilled(int port, int first, int report) {
  for (int call = first;; ++call) {
    const int begun[2] = {call, kCallBegun};
    if (write(report, begun, sizeof begun) != sizeof begun) _exit(1);
    std::string message = DueRequest(Block(call)).substr(1);
    char reply[2049];
    RequestApproval("127.0.0.1", port, 2, message.data(), static_cast<int>(message.size()), reply,
                    2, 0);
    AuthlinkOutcome outcome{};
    AuthlinkGetOutcome(&outcome, sizeof outcome);
    const int line[2] = {call, outcome.reversal};
    if (write(report, line, sizeof line) != sizeof line) _exit(1);
  }
}

TEST_F(JournalTest, ChildKilledAtRandomInstantsLosesNoReversal) {
  DueReversalServer due;
  due.Play(server_.get(), 0.5, 56);
  std::mt19937 random(78);
  std::set<int> due_calls;  // calls that returned with their reversal kept or delivered
  int next_call = 0;
  int started = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      CallUntilKilled(server_->port(), next_call, report[1]);
    }
    close(report[1]);
    // Killed after its first call returned, so that every child has made
    // progress however loaded the machine is, at a random point within the
    // time that call took: the next call's journaling, delivery or removal.
    int line[2];
    int last = next_call - 1;
    auto take = [&] {
      if (line[1] == kCallBegun) return;
      last = line[0];
      if (line[1] == AUTHLINK_REVERSAL_PENDING || line[1] == AUTHLINK_REVERSAL_DELIVERED) {
        due_calls.insert(line[0]);
      }
    };
    auto began = std::chrono::steady_clock::now();
    bool returned = false;
    while (!returned && read(report[0], line, sizeof line) == sizeof line) {
      if (line[1] == kCallBegun) began = std::chrono::steady_clock::now();
      returned = line[1] != kCallBegun;
      take();
    }
    if (returned) {
      const auto call_time = std::chrono::steady_clock::now() - began;
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(
          call_time * std::uniform_real_distribution<double>(0, 1)(random)));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(returned) << "the child ended before its first call returned, kill "
                          << kill_number;
    while (read(report[0], line, sizeof line) == sizeof line) take();
    close(report[0]);
    // The call under way when the child died may have reached the server.
    next_call = last + 2;
    started = next_call;
    // Whatever the instant, the journal opens and reads.
    ASSERT_GE(PendingInTheJournal(), 0) << "after kill " << kill_number;
  }
  EXPECT_EQ(due.DeliverTheRest(), 0);

  const std::map<std::string, int> answered = AnsweredReversals(*server_);
  int duplicates = 0;
  for (int call : due_calls) {
    const auto found = answered.find(DueReversal(Block(call)));
    EXPECT_NE(found, answered.end()) << Block(call);
    if (found != answered.end()) duplicates += found->second - 1;
  }
  // Nothing reached the server that was not a call's own reversal.
  std::set<std::string> known;
  for (int call = 0; call < started; ++call) known.insert(DueReversal(Block(call)));
  for (const auto& entry : answered) EXPECT_EQ(known.count(entry.first), 1u);
  EXPECT_EQ(SetAsideFiles(folder_->path()), 0);
  EXPECT_GE(due_calls.size(), static_cast<std::size_t>(kKills));
  RecordProperty("due", static_cast<int>(due_calls.size()));
  RecordProperty("duplicates", duplicates);
  std::printf("kills %d, reversals due %zu, answered %zu, duplicates %d\n", kKills,
              due_calls.size(), answered.size(), duplicates);
}

}  // namespace
}  // namespace authlink_test
