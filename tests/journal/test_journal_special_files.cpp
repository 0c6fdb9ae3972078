// Nothing hangs on a file: a FIFO, a folder or a device (through a link) at
// the journal's path or at its lock's, and the lock held by another process
// (tests/support/held_lock.h).
// Each operation returns (a FIFO opened for reading would have blocked),
// refuses the journal with one line on stderr, and leaves what stands there
// as it was. The held lock is waited for 2 s, not for as long as it is held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/journal/journal_fixture.h"
#include "tests/support/held_lock.h"

namespace authlink {
namespace {

enum class Special { kFifo, kFolder, kDeviceLink };

struct SpecialCase {
  const char* name;
  const char* suffix;  // "" : the journal itself; ".lock": its lock
  Special special;
};

void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.name; }

void Make(const std::string& path, Special special) {
  switch (special) {
    case Special::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Special::kFolder:
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      break;
    case Special::kDeviceLink:
      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
      break;
  }
}

class SpecialFileTest : public JournalTest, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialFileTest, IsRefusedWithOneLineAndNeverWaitedOn) {
  const SpecialCase& c = GetParam();
  const std::string special = path_ + c.suffix;
  StoreTagged(1, 1);  // a journal with an entry: not taken as empty from its stamp
  ASSERT_EQ(unlink(special.c_str()), 0);
  Make(special, c.special);
  struct stat before;
  ASSERT_EQ(lstat(special.c_str(), &before), 0);

  JournalEntry entry = MakeEntry(2);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CountPendingReversals(&journal_), -1);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::LineCount(errors), 1) << errors;
  EXPECT_NE(errors.find("\"" + path_ + "\""), std::string::npos) << errors;

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(StoreReversal(&journal_, &entry), JournalStore::kUnwritable);
  errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::LineCount(errors), 1) << errors;

  struct stat after;
  ASSERT_EQ(lstat(special.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
  EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SpecialFileTest,
    ::testing::Values(SpecialCase{"JournalFifo", "", Special::kFifo},
                      SpecialCase{"JournalFolder", "", Special::kFolder},
                      SpecialCase{"JournalDevice", "", Special::kDeviceLink},
                      SpecialCase{"LockFifo", ".lock", Special::kFifo},
                      SpecialCase{"LockFolder", ".lock", Special::kFolder},
                      SpecialCase{"LockDevice", ".lock", Special::kDeviceLink}),
    [](const ::testing::TestParamInfo<SpecialCase>& info) { return info.param.name; });

TEST_F(JournalTest, NamedAtTheStartAFifoOrDeviceIsRefused) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  for (const std::string& path : {path_, std::string("/dev/null")}) {
    ReversalJournal journal;
    char problem[128] = "";
    EXPECT_FALSE(OpenReversalJournal(path.c_str(), kTestKey, &journal, problem, sizeof problem));
    EXPECT_STREQ(problem, "names a FIFO, device or socket, not a regular file") << path;
  }
}

TEST_F(JournalTest, LockHeldByAnotherProcessIsWaitedForTwoSecondsOnly) {
  StoreTagged(1, 1);
  test_support::HeldLock lock(path_ + ".lock");
  ASSERT_TRUE(lock.held());
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const int pending = CountPendingReversals(&journal_);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  lock.Release();
  EXPECT_EQ(pending, -1) << "the journal counts as unusable";
  EXPECT_GE(waited, 2.0);
  EXPECT_LT(waited, 2.0 + 30.0) << "a generous margin for a loaded machine";
  EXPECT_EQ(test_support::LineCount(errors), 1) << errors;
  EXPECT_NE(errors.find("stayed taken"), std::string::npos) << errors;
  EXPECT_EQ(CountPendingReversals(&journal_), 1) << "usable again once let go";
}

}  // namespace
}  // namespace authlink
