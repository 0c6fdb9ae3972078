// The journal when a file operation fails: fsync, rename, write or unlink,
// each made to fail once by the preloaded fault shim (fault_shim.cpp), in a
// store and in a removal. Whatever failed, the result must say what the
// journal file then holds, and the failure must have its one line naming
// the operation and the file. Then a full disk, where a delivered entry
// cannot be removed: it is marked delivered in memory, no other call takes
// it, and it goes once the disk has room again.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "authlink/journal/delivered_marks.h"
#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

bool ShimLoaded() { return dlsym(RTLD_DEFAULT, "authlink_fault_shim_loaded") != nullptr; }

// Arms the shim: the at-th call of op under folder fails (and every later
// one with onward).
void Arm(const std::string& folder, const char* op, int at, bool onward = false,
         int error = EIO) {
  static int run = 0;
  setenv("AUTHLINK_FAULT_DIR", folder.c_str(), 1);
  setenv("AUTHLINK_FAULT_AT", std::to_string(at).c_str(), 1);
  setenv("AUTHLINK_FAULT_ERRNO", std::to_string(error).c_str(), 1);
  setenv("AUTHLINK_FAULT_RUN", std::to_string(++run).c_str(), 1);
  if (onward) {
    setenv("AUTHLINK_FAULT_ONWARD", "1", 1);
  } else {
    unsetenv("AUTHLINK_FAULT_ONWARD");
  }
  setenv("AUTHLINK_FAULT_OP", op, 1);
}

void Disarm() { unsetenv("AUTHLINK_FAULT_OP"); }

class StorageFaultTest : public JournalTest {
 protected:
  void SetUp() override {
    if (!ShimLoaded()) GTEST_SKIP() << "the fault shim is not preloaded";
    JournalTest::SetUp();
    folder_ = std::filesystem::canonical(folder_);
  }
  void TearDown() override {
    Disarm();
    if (ShimLoaded()) JournalTest::TearDown();
  }

  // Whether the journal, read afresh, holds an entry of this tag.
  bool Holds(int tag) {
    for (const JournalEntry& entry : PendingEntries(&journal_)) {
      if (SameReversal(entry, MakeEntry(tag))) return true;
    }
    return false;
  }
};

struct FaultCase {
  const char* name;
  const char* op;
  int at;            // which call of op under the folder fails
  bool removing;     // a removal (of entry 1) instead of a store (of entry 2)
  bool done;         // what the file then says: stored, or removed
  const char* line;  // the operation the stderr line names
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class StorageFaultCases : public StorageFaultTest,
                          public ::testing::WithParamInterface<FaultCase> {};

// In a change: unlink 1 clears "<journal>.new" before it is created; write 1
// is the header; fsync 1 the new file, fsync 2 the folder after the rename.
TEST_P(StorageFaultCases, ResultSaysWhatTheFileHolds) {
  const FaultCase& c = GetParam();
  StoreTagged(1, 1);
  JournalEntry entry = MakeEntry(2);
  ::testing::internal::CaptureStderr();
  Arm(folder_.string(), c.op, c.at);
  bool reported_done = false;
  if (c.removing) {
    reported_done = RemoveReversal(&journal_, 1);
  } else {
    reported_done = StoreReversal(&journal_, &entry) == JournalStore::kStored;
  }
  Disarm();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const bool done = c.removing ? !Holds(1) : Holds(2);
  EXPECT_EQ(done, c.done);
  EXPECT_EQ(reported_done, done) << "the result disagrees with the file";
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_NE(errors.find(std::string(": ") + c.line + " of \"" + path_), std::string::npos)
      << errors;
  EXPECT_NE(errors.find(": Input/output error\n"), std::string::npos) << errors;
  EXPECT_TRUE(Holds(1) != c.removing || !c.done);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, StorageFaultCases,
    ::testing::Values(
        FaultCase{"StoreUnlink", "unlink", 1, false, false, "create"},
        FaultCase{"StoreWrite", "write", 1, false, false, "write"},
        FaultCase{"StoreFsyncOfTheFile", "fsync", 1, false, false, "fsync"},
        FaultCase{"StoreRename", "rename", 1, false, false, "rename"},
        FaultCase{"StoreFsyncOfTheFolder", "fsync", 2, false, true, "fsync of the folder"},
        FaultCase{"RemoveUnlink", "unlink", 1, true, false, "create"},
        FaultCase{"RemoveWrite", "write", 1, true, false, "write"},
        FaultCase{"RemoveFsyncOfTheFile", "fsync", 1, true, false, "fsync"},
        FaultCase{"RemoveRename", "rename", 1, true, false, "rename"},
        FaultCase{"RemoveFsyncOfTheFolder", "fsync", 2, true, true, "fsync of the folder"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A full disk: no new journal can be written, so the delivered entry stays
// in the file. Its claim stays as the mark: another call does not take it
// (nor its own process's), the next one is taken instead; once the disk has
// room the next retry removes it.
TEST_F(StorageFaultTest, FullDiskMarksTheDeliveredEntryInMemory) {
  StoreTagged(1, 3);
  const Bytes unchanged = ReadBytes(path_);
  ::testing::internal::CaptureStderr();
  // Entries 1 and 2 delivered, neither can be removed: one line for both.
  unsigned after = 0;
  for (int tag = 1; tag <= 2; ++tag) {
    JournalEntry entry;
    JournalClaim claim;
    ASSERT_TRUE(ClaimPendingReversal(&journal_, after, &entry, &claim));
    ASSERT_TRUE(SameReversal(entry, MakeEntry(tag)));
    ASSERT_NE(claim.file.handle, kNoOwnedFile);
    Arm(folder_.string(), "write", 1, true, ENOSPC);
    SettleDelivered(&journal_, entry, &claim);
    RetryDeliveredMarks(&journal_);
    Disarm();
    after = entry.sequence;
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadBytes(path_), unchanged) << "the file grew or changed";
  EXPECT_NE(errors.find(": No space left on device\n"), std::string::npos) << errors;
  std::size_t marks = 0;
  for (std::size_t at = errors.find("marked delivered"); at != std::string::npos;
       at = errors.find("marked delivered", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 1u) << errors;

  // Another call, from the start: the marked entries are not taken again.
  JournalEntry next;
  JournalClaim other;
  ASSERT_TRUE(ClaimPendingReversal(&journal_, 0, &next, &other));
  EXPECT_TRUE(SameReversal(next, MakeEntry(3))) << "a delivered entry was taken again";
  ReleaseClaim(&other);

  RetryDeliveredMarks(&journal_);  // room again
  EXPECT_FALSE(Holds(1));
  EXPECT_FALSE(Holds(2));
  EXPECT_TRUE(Holds(3));
}

}  // namespace
}  // namespace authlink
