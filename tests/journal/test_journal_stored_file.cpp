// A journal written by an earlier build (tests/journal/data/five-entries.journal,
// under the tests' key) must still read: the file format is what terminals
// keep on disk across an update. It was made by storing six entries of 1,
// 120, 2048, 17, 2048 and 300 bytes (MakeEntry, tags 1 to 6) and removing
// the second; at 4,736 bytes the fifth record runs across the end of the
// first buffer the file is read through.
#include <gtest/gtest.h>

#include <string>

#include "authlink/journal/journal_inspect.h"
#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

constexpr long long kStoredAt = 1799073724;

struct Kept {
  int tag;
  int length;
  unsigned sequence;
};
constexpr Kept kKept[] = {{1, 1, 1},
                          {3, kMessageBufferSize - 1, 3},
                          {4, 17, 4},
                          {5, kMessageBufferSize - 1, 5},
                          {6, 300, 6}};

class StoredFileTest : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    WriteBytes(path_, ReadBytes(std::string(MIDDLEWARE_SOURCE_DIR) +
                                "/tests/journal/data/five-entries.journal"));
    ASSERT_EQ(ReadBytes(path_).size(), 4736u);
  }
};

TEST_F(StoredFileTest, ReadsEveryEntryAsItWasStored) {
  const std::vector<JournalEntry> entries = PendingEntries(&journal_);
  ASSERT_EQ(entries.size(), std::size(kKept));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_TRUE(SameReversal(entries[i], MakeEntry(kKept[i].tag, kKept[i].length))) << i;
    EXPECT_EQ(entries[i].sequence, kKept[i].sequence) << i;
    EXPECT_EQ(entries[i].stored_at, kStoredAt) << i;
  }
  EXPECT_EQ(CountPendingReversals(&journal_), 5);
  int count = 0;
  const char* problem = nullptr;
  EXPECT_EQ(InspectReversalJournal(&journal_, nullptr, nullptr, &count, &problem),
            JournalVerdict::kAuthentic);
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(AsideNames().empty());
}

// A change rewrites the whole file: the entries are carried over and the
// next sequence is the one its header kept.
TEST_F(StoredFileTest, TakesChangesAndGoesOnWithItsSequence) {
  JournalEntry entry = MakeEntry(7);
  ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored);
  EXPECT_EQ(entry.sequence, 7u);
  ASSERT_TRUE(RemoveReversal(&journal_, 3));
  const std::vector<JournalEntry> entries = PendingEntries(&journal_);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_TRUE(SameReversal(entries[0], MakeEntry(1, 1)));
  EXPECT_TRUE(SameReversal(entries[1], MakeEntry(4, 17)));
  EXPECT_TRUE(SameReversal(entries[2], MakeEntry(5, kMessageBufferSize - 1)));
  EXPECT_TRUE(SameReversal(entries[3], MakeEntry(6, 300)));
  EXPECT_TRUE(SameReversal(entries[4], MakeEntry(7)));
  EXPECT_EQ(entries[3].stored_at, kStoredAt);
}

}  // namespace
}  // namespace authlink
