// Journals that are torn, tampered with, truncated, empty or not ours: each
// is found out by the first call that reads it, set aside under a new name
// with its bytes untouched and one line on stderr, and the call goes on
// with a new journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "authlink/journal/journal_inspect.h"
#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

// The three entries every case starts from; the file is 32 header bytes,
// three records of 48 + 128 bytes and a 16-byte tag.
constexpr int kEntries = 3;
constexpr std::size_t kHeader = 32;
constexpr std::size_t kRecord = 48 + 128;
constexpr std::size_t kFileSize = kHeader + kEntries * kRecord + 16;

using Damage = std::function<Bytes(const Bytes& good, const Bytes& other)>;

Bytes Flip(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x20;
  return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

struct Case {
  const char* name;
  Damage damage;
};

// `other` is a journal of the same size under the same key with other entries.
const Case kCases[] = {
    {"empty file", [](const Bytes&, const Bytes&) { return Bytes(); }},
    {"cut in the magic", [](const Bytes& g, const Bytes&) { return Cut(g, 3); }},
    {"cut in the header", [](const Bytes& g, const Bytes&) { return Cut(g, kHeader - 1); }},
    {"header alone", [](const Bytes& g, const Bytes&) { return Cut(g, kHeader); }},
    {"empty journal's size", [](const Bytes& g, const Bytes&) { return Cut(g, 48); }},
    {"cut inside a block", [](const Bytes& g, const Bytes&) { return Cut(g, kHeader + 40); }},
    {"cut between records", [](const Bytes& g, const Bytes&) { return Cut(g, kHeader + kRecord); }},
    {"tag missing", [](const Bytes& g, const Bytes&) { return Cut(g, kFileSize - 16); }},
    {"last byte missing", [](const Bytes& g, const Bytes&) { return Cut(g, kFileSize - 1); }},
    {"a block appended",
     [](const Bytes& g, const Bytes&) {
       Bytes b = g;
       b.insert(b.end(), 16, 0);
       return b;
     }},
    {"flipped magic", [](const Bytes& g, const Bytes&) { return Flip(g, 0); }},
    {"flipped version", [](const Bytes& g, const Bytes&) { return Flip(g, 6); }},
    {"flipped zero byte", [](const Bytes& g, const Bytes&) { return Flip(g, 7); }},
    {"flipped next sequence", [](const Bytes& g, const Bytes&) { return Flip(g, 11); }},
    {"flipped reserved word", [](const Bytes& g, const Bytes&) { return Flip(g, 13); }},
    {"flipped IV", [](const Bytes& g, const Bytes&) { return Flip(g, 20); }},
    {"flipped record head", [](const Bytes& g, const Bytes&) { return Flip(g, kHeader + 27); }},
    {"flipped reversal", [](const Bytes& g, const Bytes&) { return Flip(g, kHeader + 60); }},
    {"flipped last record", [](const Bytes& g, const Bytes&) { return Flip(g, kFileSize - 17); }},
    {"flipped tag", [](const Bytes& g, const Bytes&) { return Flip(g, kFileSize - 1); }},
    {"torn: new front, old back",
     [](const Bytes& g, const Bytes& o) {
       Bytes b = g;
       std::copy(o.begin() + kFileSize / 2, o.end(), b.begin() + kFileSize / 2);
       return b;
     }},
    {"records swapped",
     [](const Bytes& g, const Bytes&) {
       Bytes b = g;
       std::swap_ranges(b.begin() + kHeader, b.begin() + kHeader + kRecord,
                        b.begin() + kHeader + kRecord);
       return b;
     }},
    {"text file",
     [](const Bytes&, const Bytes&) {
       const std::string text = "server_public_key = server.pem\nreversal_journal = x\n";
       return Bytes(text.begin(), text.end());
     }},
    {"random bytes of a journal's size",
     [](const Bytes&, const Bytes&) {
       Bytes b(kFileSize);
       std::mt19937 rng(7);
       for (auto& byte : b) byte = static_cast<unsigned char>(rng());
       return b;
     }},
};

class DamagedJournal : public JournalTest, public ::testing::WithParamInterface<Case> {
 protected:
  // A good journal and another of the same size, under the test key.
  void MakeJournals(Bytes* good, Bytes* other) {
    StoreTagged(50, 50 + kEntries - 1, 128);
    *other = ReadBytes(path_);
    std::filesystem::remove(path_);
    StoreTagged(1, kEntries, 128);
    *good = ReadBytes(path_);
    ASSERT_EQ(good->size(), kFileSize);
  }
};

enum class Call { kCount, kRead, kStore, kRemove };

TEST_P(DamagedJournal, IsSetAsideAndTheCallGoesOn) {
  Bytes good, other;
  MakeJournals(&good, &other);
  const Bytes damaged = GetParam().damage(good, other);
  // The desk tool's look finds it out too, and leaves it where it is.
  WriteBytes(path_, damaged);
  int count = -1;
  const char* problem = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(InspectReversalJournal(&journal_, nullptr, nullptr, &count, &problem),
            JournalVerdict::kBad);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(std::string(problem), "");
  EXPECT_EQ(ReadBytes(path_), damaged);
  for (Call call : {Call::kCount, Call::kRead, Call::kStore, Call::kRemove}) {
    SCOPED_TRACE(static_cast<int>(call));
    for (const std::string& name : AsideNames()) std::filesystem::remove(folder_ / name);
    WriteBytes(path_, damaged);
    JournalEntry entry = MakeEntry(9);
    ::testing::internal::CaptureStderr();
    switch (call) {
      case Call::kCount:
        EXPECT_EQ(CountPendingReversals(&journal_), 0);
        break;
      case Call::kRead:
        EXPECT_FALSE(ReadPendingReversal(&journal_, 0, &entry));
        break;
      case Call::kStore:
        ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored);
        EXPECT_EQ(entry.sequence, 1u) << "the new journal counts from 1";
        break;
      case Call::kRemove:
        EXPECT_TRUE(RemoveReversal(&journal_, 2));
        break;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A file of the empty journal's size holds nothing to read: the calls
    // that only read take it for empty without opening it; a change finds it out.
    if (damaged.size() == 48 && (call == Call::kCount || call == Call::kRead)) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(ReadBytes(path_), damaged);
      continue;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("set aside as"), std::string::npos) << err;
    ASSERT_EQ(AsideNames(), std::vector<std::string>{"reversals.journal.bad-1"});
    EXPECT_EQ(ReadBytes((folder_ / "reversals.journal.bad-1").string()), damaged);
    EXPECT_EQ(CountPendingReversals(&journal_), call == Call::kStore ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, DamagedJournal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST_F(JournalTest, JournalOfAnotherKeyIsSetAside) {
  StoreTagged(1, 2);
  unsigned char other_key[kJournalKeySize];
  std::memcpy(other_key, kTestKey, sizeof other_key);
  other_key[15] ^= 1;
  ReversalJournal other;
  OpenJournal(&other, other_key);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CountPendingReversals(&other), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("another key"), std::string::npos) << err;
  EXPECT_EQ(AsideNames().size(), 1u);
  CloseReversalJournal(&other);
}

TEST_F(JournalTest, SetAsideNeverOverwritesAnEarlierOne) {
  for (int i = 1; i <= 3; ++i) {
    WriteBytes(path_, Bytes(i, 'x'));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CountPendingReversals(&journal_), 0);
    ::testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(AsideNames().size(), 3u);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = (folder_ / ("reversals.journal.bad-" + std::to_string(i))).string();
    EXPECT_EQ(ReadBytes(name), Bytes(i, 'x')) << name;
  }
}

}  // namespace
}  // namespace authlink
