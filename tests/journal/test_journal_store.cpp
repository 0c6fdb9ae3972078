// The reversal journal's store: entries round trip, oldest first, with
// sequences that only grow; 64 entries and no more; the places a journal
// cannot live; stores and removals from 8 threads at once.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>

#include "authlink/journal/journal_inspect.h"
#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

// Pins down what a caller of the journal may rely on. An entry is built by MakeEntry, stored, and
// read back through PendingEntries or ReadPendingReversal; the store fills in its sequence and
// time, and a later removal names it by that sequence. Refusals of a full journal or a bad entry
// are checked by comparing the file's bytes before and after, and the last test lets eight handles
// change one file at once. Tests expect exact sequences, so they count on a journal that starts at
// 1.
TEST_F(JournalTest, EntriesComeBackWhole) {
  // Port and timeout are kept as plain ints without a range check: -7 and 0x7fffffff are accepted
  // as ports, -1 as a timeout.
  struct Case {
    int length;
    const char* address;
    int port;
    int timeout;
  };
  // Reversal lengths around the cipher block and the largest; addresses up to 15 characters.
  const Case cases[] = {
      {1, "1.2.3.4", 1, 0},
      {15, "10.0.0.1", 65535, 5},
      {16, "255.255.255.255", -7, 1},
      {17, "127.0.0.1", 80, 2},
      {kMessageBufferSize - 1, "192.168.100.200", 0x7fffffff, -1},
  };
  std::vector<JournalEntry> stored;
  for (const Case& c : cases) {
    JournalEntry entry = MakeEntry(static_cast<int>(stored.size()), c.length);
    std::snprintf(entry.server_address, sizeof entry.server_address, "%s", c.address);
    entry.server_port = c.port;
    entry.receive_timeout = c.timeout;
    // The store stamps the entry itself, so its time has to fall between the clock readings before
    // and after the call.
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored) << c.length;
    EXPECT_GE(entry.stored_at, before);
    EXPECT_LE(entry.stored_at, static_cast<long long>(std::time(nullptr)));
    // The copy is taken after the store, when the entry holds the sequence and time it was given.
    stored.push_back(entry);
  }
  const std::vector<JournalEntry> pending = PendingEntries(&journal_);
  ASSERT_EQ(pending.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_TRUE(SameReversal(pending[i], stored[i])) << i;
    // Sequence and time are compared apart, since SameReversal also serves against fresh MakeEntry
    // entries that were never stored.
    EXPECT_EQ(pending[i].sequence, stored[i].sequence) << i;
    EXPECT_EQ(pending[i].stored_at, stored[i].stored_at) << i;
  }
  EXPECT_EQ(CountPendingReversals(&journal_), static_cast<int>(stored.size()));
}

TEST_F(JournalTest, OldestFirstAndSequencesGrowAcrossRemovals) {
  StoreTagged(1, 3);
  ASSERT_TRUE(RemoveReversal(&journal_, 2));
  std::vector<JournalEntry> pending = PendingEntries(&journal_);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].sequence, 1u);
  EXPECT_EQ(pending[1].sequence, 3u);
  EXPECT_TRUE(SameReversal(pending[1], MakeEntry(3)));
  JournalEntry entry;
  // The second argument is a position among the pending entries, not a sequence: position 1 holds
  // sequence 3, and position 3 is past the end.
  EXPECT_TRUE(ReadPendingReversal(&journal_, 1, &entry));
  EXPECT_EQ(entry.sequence, 3u);
  EXPECT_FALSE(ReadPendingReversal(&journal_, 3, &entry));

  // Removing what is not there changes nothing and is no failure.
  EXPECT_TRUE(RemoveReversal(&journal_, 2));
  EXPECT_TRUE(RemoveReversal(&journal_, 99));
  EXPECT_EQ(CountPendingReversals(&journal_), 2);

  // Emptied, the journal keeps counting: no sequence is ever given twice.
  ASSERT_TRUE(RemoveReversal(&journal_, 1));
  ASSERT_TRUE(RemoveReversal(&journal_, 3));
  EXPECT_EQ(CountPendingReversals(&journal_), 0);
  EXPECT_FALSE(ReadPendingReversal(&journal_, 0, &entry));
  // What remains is the 48 bytes around the records. The next sequence lives there, which is why
  // the store below gets 4 and not 1.
  EXPECT_EQ(std::filesystem::file_size(path_), 48u);
  entry = MakeEntry(4);
  ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored);
  EXPECT_EQ(entry.sequence, 4u);
}

// A journal set aside starts again at sequence 1: a delivered entry's
// removal, retried later, names it by its time too and leaves a newer entry
// of the same sequence alone.
TEST_F(JournalTest, RemovalByTimeLeavesAnotherEntryOfTheSameSequence) {
  JournalEntry entry = MakeEntry(1);
  ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored);
  // With a time given, sequence and time must both match. A mismatch still returns true, as for an
  // entry that is not there, so the count has to show that nothing was removed.
  const long long other_time = entry.stored_at - 100;
  EXPECT_TRUE(RemoveReversal(&journal_, entry.sequence, &other_time));
  ASSERT_EQ(CountPendingReversals(&journal_), 1) << "removed an entry stored at another time";
  EXPECT_TRUE(RemoveReversal(&journal_, entry.sequence, &entry.stored_at));
  EXPECT_EQ(CountPendingReversals(&journal_), 0);
}

TEST_F(JournalTest, AbsentJournalIsEmpty) {
  JournalEntry entry = MakeEntry(1);
  EXPECT_EQ(CountPendingReversals(&journal_), 0);
  EXPECT_FALSE(ReadPendingReversal(&journal_, 0, &entry));
  EXPECT_TRUE(RemoveReversal(&journal_, 1));
  EXPECT_FALSE(std::filesystem::exists(path_)) << "reading created the journal";
}

TEST_F(JournalTest, InspectionSeesWhatIsPending) {
  int count = -1;
  const char* problem = nullptr;
  std::vector<JournalEntry> seen;
  // The visitor captures nothing; it reaches the vector through the context pointer, which must
  // therefore be the address of a vector of this very type.
  const JournalVisitor collect = [](void* context, const JournalEntry& entry) {
    static_cast<std::vector<JournalEntry>*>(context)->push_back(entry);
  };
  EXPECT_EQ(InspectReversalJournal(&journal_, collect, &seen, &count, &problem),
            JournalVerdict::kAbsent);
  EXPECT_EQ(count, 0);
  StoreTagged(1, 3);
  ASSERT_TRUE(RemoveReversal(&journal_, 2));
  EXPECT_EQ(InspectReversalJournal(&journal_, collect, &seen, &count, &problem),
            JournalVerdict::kAuthentic);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(problem, "");
  // The vector is not cleared after the first inspection, so a size of 2 also shows that the
  // absent journal led to no visit.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].sequence, 3u);
  EXPECT_TRUE(SameReversal(seen[1], MakeEntry(3)));
}

TEST_F(JournalTest, SixtyFifthEntryIsRefusedAndNoneDropped) {
  StoreTagged(1, kJournalCapacity);
  const Bytes full = ReadBytes(path_);
  JournalEntry extra = MakeEntry(kJournalCapacity + 1);
  EXPECT_EQ(StoreReversal(&journal_, &extra), JournalStore::kFull);
  // Comparing bytes is stricter than counting entries: a rewrite with the same entries but a
  // changed header would show as well.
  EXPECT_EQ(ReadBytes(path_), full) << "a refused store changed the file";
  const std::vector<JournalEntry> pending = PendingEntries(&journal_);
  ASSERT_EQ(pending.size(), static_cast<std::size_t>(kJournalCapacity));
  for (int i = 0; i < kJournalCapacity; ++i) {
    EXPECT_TRUE(SameReversal(pending[static_cast<std::size_t>(i)], MakeEntry(i + 1))) << i;
  }
  // Room again once one is delivered; the refused store used no sequence.
  ASSERT_TRUE(RemoveReversal(&journal_, 1));
  ASSERT_EQ(StoreReversal(&journal_, &extra), JournalStore::kStored);
  EXPECT_EQ(extra.sequence, static_cast<unsigned>(kJournalCapacity + 1));
}

TEST_F(JournalTest, LargestJournalRoundTrips) {
  StoreTagged(1, kJournalCapacity, kMessageBufferSize - 1);
  const std::vector<JournalEntry> pending = PendingEntries(&journal_);
  ASSERT_EQ(pending.size(), static_cast<std::size_t>(kJournalCapacity));
  EXPECT_TRUE(SameReversal(pending.back(), MakeEntry(kJournalCapacity, kMessageBufferSize - 1)));
}

TEST_F(JournalTest, EntriesThatCannotBeSentAreRefused) {
  StoreTagged(1, 1);
  const Bytes before = ReadBytes(path_);
  JournalEntry entry = MakeEntry(2);
  // Valid lengths run from 1 to kMessageBufferSize - 1, so these are the values just outside both
  // ends, and a negative one.
  for (int length : {0, -1, kMessageBufferSize}) {
    entry.length = length;
    EXPECT_EQ(StoreReversal(&journal_, &entry), JournalStore::kUnwritable) << length;
  }
  // The entry is built afresh because the loop left a bad length in it, which would be refused
  // before the address could matter.
  entry = MakeEntry(2);
  std::memset(entry.server_address, '1', sizeof entry.server_address);  // no terminator
  EXPECT_EQ(StoreReversal(&journal_, &entry), JournalStore::kUnwritable);
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(JournalTest, ClosedHandleDoesNothing) {
  StoreTagged(1, 1);
  ReversalJournal closed;
  OpenJournal(&closed);
  CloseReversalJournal(&closed);
  // The handle's own memory is read after closing, as the keys must not linger there once the
  // journal is done with.
  const auto* keys = reinterpret_cast<const unsigned char*>(&closed.keys);
  for (std::size_t i = 0; i < sizeof closed.keys; ++i) EXPECT_EQ(keys[i], 0) << "keys not wiped";
  JournalEntry entry = MakeEntry(2);
  // A closed handle gives -1, which keeps an unusable journal apart from an empty one, whose count
  // is 0.
  EXPECT_EQ(CountPendingReversals(&closed), -1);
  EXPECT_EQ(StoreReversal(&closed, &entry), JournalStore::kUnwritable);
  EXPECT_FALSE(ReadPendingReversal(&closed, 0, &entry));
  EXPECT_FALSE(RemoveReversal(&closed, 1));
  EXPECT_EQ(CountPendingReversals(&journal_), 1);
}

TEST_F(JournalTest, PlacesWhereNoJournalCanLive) {
  std::filesystem::create_directory(folder_ / "sub");
  // The file name alone already has kJournalPathCapacity characters, so the path is too long
  // whatever folder the test runs in.
  const std::string long_name = (folder_ / std::string(kJournalPathCapacity, 'x')).string();
  struct Case {
    std::string path;
    const char* problem;
  };
  const Case cases[] = {
      {(folder_ / "missing" / "reversals.journal").string(), "names a folder that does not exist"},
      {(folder_ / "sub").string(), "names a folder, not a file"},
      {long_name, "is too long"},
      {"", "is empty"},
  };
  for (const Case& c : cases) {
    ReversalJournal journal;
    char problem[128] = "";
    EXPECT_FALSE(OpenReversalJournal(c.path.c_str(), kTestKey, &journal, problem, sizeof problem))
        << c.path;
    EXPECT_STREQ(problem, c.problem) << c.path;
  }
}

// Each thread stores 12 entries and removes every second one it stored:
// with the file replaced whole on every change, a lost update would show as
// a missing or a surplus entry.
TEST_F(JournalTest, EightThreadsLoseNothing) {
  constexpr int kThreads = 8;
  // Before its last removal a thread has 7 entries pending: rounds 1, 3, 5, 7, 9, 10 and 11. Eight
  // threads make at most 56, under the capacity of 64, so no store may be refused as full. With 16
  // rounds it could reach 72.
  constexpr int kRounds = 12;
  std::vector<std::thread> threads;
  // Each thread writes its own element and the vector never grows meanwhile, so no lock is needed;
  // the values are read after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      // A handle for each thread, so the updates must be kept apart by something the handles
      // share, not by the state of one of them.
      ReversalJournal journal;
      char problem[128];
      if (!OpenReversalJournal(path_.c_str(), kTestKey, &journal, problem, sizeof problem)) {
        ++failures[static_cast<std::size_t>(t)];
        return;
      }
      unsigned previous = 0;
      for (int round = 0; round < kRounds; ++round) {
        JournalEntry entry = MakeEntry(t * 100 + round);
        if (StoreReversal(&journal, &entry) != JournalStore::kStored)
          ++failures[static_cast<std::size_t>(t)];
        if (round % 2 == 1 && !RemoveReversal(&journal, previous))
          ++failures[static_cast<std::size_t>(t)];
        // Set after the removal, so that an odd round removes the even round's entry and not the
        // one it has just stored.
        previous = entry.sequence;
      }
      CloseReversalJournal(&journal);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << t;

  std::set<int> expected, found;
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 1; round < kRounds; round += 2) expected.insert(t * 100 + round);
  }
  std::set<unsigned> sequences;
  for (const JournalEntry& entry : PendingEntries(&journal_)) {
    sequences.insert(entry.sequence);
    const int tag = entry.server_port - 9000;
    EXPECT_TRUE(SameReversal(entry, MakeEntry(tag))) << tag;
    found.insert(tag);
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(sequences.size(), expected.size());
  // 8 * 12 stores end at sequence 96. That entry is still pending: the last store of all is some
  // thread's round 11, and odd rounds are kept.
  EXPECT_EQ(*sequences.rbegin(), static_cast<unsigned>(kThreads * kRounds))
      << "a sequence was lost";
  EXPECT_TRUE(AsideNames().empty());
}

}  // namespace
}  // namespace authlink
