// A child process that stores and removes entries is killed at random
// instants, a few hundred times, each child going on from where the last
// one left the journal. The instants follow the child's own reports: a kill
// falls after a random number of reported steps, at a random point within
// the time the child's last step took, so that a slow machine moves the
// kills with the child instead of before its first step. After every kill
// the journal must open without being set aside and hold exactly the state
// before or after the change the child was making.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <thread>
#include <utility>

#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

// The script: 40 stores, then 40 removals of the oldest, over and over, so
// that the journal is killed at every size from 0 to 40 entries.
constexpr int kCycle = 40;
bool IsStore(int step) { return step / kCycle % 2 == 0; }
int LengthOf(int step) { return 1 + step * 97 % (kMessageBufferSize - 1); }

// What the journal holds after `steps` steps of the script: (sequence, step
// that stored it), oldest first.
using State = std::deque<std::pair<unsigned, int>>;
State StateAfter(int steps) {
  State state;
  unsigned stores = 0;
  for (int step = 0; step < steps; ++step) {
    if (IsStore(step)) {
      state.emplace_back(++stores, step);
    } else {
      state.pop_front();
    }
  }
  return state;
}

bool Holds(const std::vector<JournalEntry>& entries, const State& state) {
  if (entries.size() != state.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int step = state[i].second;
    if (entries[i].sequence != state[i].first ||
        !SameReversal(entries[i], MakeEntry(step, LengthOf(step)))) {
      return false;
    }
  }
  return true;
}

// Runs the script from `first` on and reports on `report` the opening (as
// step first - 1) and each step done.
[[noreturn]] void RunScript(const std::string& path, int first, int report) {
  ReversalJournal journal;
  char problem[128];
  if (!OpenReversalJournal(path.c_str(), kTestKey, &journal, problem, sizeof problem)) _exit(2);
  const int opened = first - 1;
  if (write(report, &opened, sizeof opened) != sizeof opened) _exit(5);
  for (int step = first;; ++step) {
    if (IsStore(step)) {
      JournalEntry entry = MakeEntry(step, LengthOf(step));
      if (StoreReversal(&journal, &entry) != JournalStore::kStored) _exit(3);
    } else {
      JournalEntry oldest;
      if (!ReadPendingReversal(&journal, 0, &oldest) ||
          !RemoveReversal(&journal, oldest.sequence)) {
        _exit(4);
      }
    }
    if (write(report, &step, sizeof step) != sizeof step) _exit(5);
  }
}

TEST_F(JournalTest, KilledAtRandomInstantsLeavesBeforeOrAfter) {
  using Clock = std::chrono::steady_clock;
  constexpr int kKills = 300;
  std::mt19937 rng(20240611);
  int steps_done = 0;  // the script's steps the journal holds
  int killed_after_change = 0;
  Clock::duration opening{}, step_time{};  // as the last children took them
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    Clock::time_point last_report = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      RunScript(path_, steps_done, report[1]);
    }
    close(report[1]);
    // 0: killed while it opens the journal; n: after its n-th report (the
    // opening is the first), within the next step.
    const int reports = std::uniform_int_distribution<int>(0, 3)(rng);
    int got = 0, reported = steps_done - 1, step;
    for (; got < reports && read(report[0], &step, sizeof step) == sizeof step; ++got) {
      reported = step;
      const Clock::time_point now = Clock::now();
      (got == 0 ? opening : step_time) = now - last_report;
      last_report = now;
    }
    const Clock::duration within = reports == 0 ? opening : step_time;
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(
        within * std::uniform_real_distribution<double>(0, 1)(rng)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, reports) << "the child ended before its report " << got << ", kill "
                            << kill_number << ", status " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    while (read(report[0], &step, sizeof step) == sizeof step) reported = step;
    close(report[0]);

    ::testing::internal::CaptureStderr();
    const std::vector<JournalEntry> entries = PendingEntries(&journal_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(err, "") << "kill " << kill_number;
    ASSERT_TRUE(AsideNames().empty()) << "kill " << kill_number;
    // Reported steps are done; the one under way may or may not be.
    if (Holds(entries, StateAfter(reported + 2))) {
      steps_done = reported + 2;
      ++killed_after_change;
    } else {
      ASSERT_TRUE(Holds(entries, StateAfter(reported + 1)))
          << "kill " << kill_number << ": " << entries.size() << " entries, after step "
          << reported;
      steps_done = reported + 1;
    }
  }
  // The spread of the kills, for the log: how far the script got, and how
  // often the kill fell after a change was durable but before its report.
  // Every kill after two or three reports moves the script on, so it
  // reaches every size whatever the machine's speed.
  std::cout << kKills << " kills over " << steps_done << " steps; " << killed_after_change
            << " after a change and before its report\n";
  EXPECT_GT(steps_done, 2 * kCycle) << "the kills did not reach every size";
}

}  // namespace
}  // namespace authlink
