// The journal tests' folder, key and entries. Portable: the Windows build
// runs the store's tests too.
#ifndef TESTS_JOURNAL_JOURNAL_FIXTURE_H
#define TESTS_JOURNAL_JOURNAL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "authlink/journal/reversal_journal.h"

namespace authlink {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kTestKey[kJournalKeySize] = {
    0x3c, 0x91, 0x07, 0xe2, 0x5a, 0x6b, 0x18, 0xf4, 0xc0, 0x2d, 0x99, 0x41, 0x7e, 0xb3, 0x66, 0x0f};

// A reversal whose bytes say which entry it is ("reversal <tag>" repeated),
// so that a test can tell every entry apart and find it in a file.
inline JournalEntry MakeEntry(int tag, int length = 120) {
  JournalEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.server_address, sizeof entry.server_address, "127.0.0.%d", tag % 250 + 1);
  entry.server_port = 9000 + tag;
  entry.message_kind = 1 + tag % 3;
  entry.receive_timeout = 30 + tag;
  entry.length = length;
  char text[32];
  const int n = std::snprintf(text, sizeof text, "reversal %d;", tag);
  for (int i = 0; i < length; ++i) entry.reversal[i] = static_cast<unsigned char>(text[i % n]);
  return entry;
}

// Same reversal and destination (sequence and time are the store's).
inline bool SameReversal(const JournalEntry& a, const JournalEntry& b) {
  return a.length == b.length && a.server_port == b.server_port &&
         a.message_kind == b.message_kind && a.receive_timeout == b.receive_timeout &&
         std::strcmp(a.server_address, b.server_address) == 0 &&
         std::memcmp(a.reversal, b.reversal, static_cast<std::size_t>(a.length)) == 0;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Every pending entry, oldest first, through ReadPendingReversal.
inline std::vector<JournalEntry> PendingEntries(ReversalJournal* journal) {
  std::vector<JournalEntry> entries;
  JournalEntry entry;
  unsigned after = 0;
  while (ReadPendingReversal(journal, after, &entry)) {
    entries.push_back(entry);
    after = entry.sequence;
  }
  return entries;
}

// A fresh folder with the journal "reversals.journal" opened in it.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    do {
      folder_ = base / ("journal_" + std::to_string(seed()));
    } while (!std::filesystem::create_directory(folder_));
    path_ = (folder_ / "reversals.journal").string();
    OpenJournal(&journal_);
  }

  void TearDown() override {
    CloseReversalJournal(&journal_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void OpenJournal(ReversalJournal* journal, const unsigned char* key = kTestKey) {
    char problem[128] = "";
    ASSERT_TRUE(OpenReversalJournal(path_.c_str(), key, journal, problem, sizeof problem))
        << problem;
  }

  // Stores entries tagged first..last, each expected to be stored.
  void StoreTagged(int first, int last, int length = 120) {
    for (int tag = first; tag <= last; ++tag) {
      JournalEntry entry = MakeEntry(tag, length);
      ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored) << tag;
    }
  }

  // The names in the folder set aside as bad journals.
  std::vector<std::string> AsideNames() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
      const std::string name = item.path().filename().string();
      if (name.find(".bad-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  std::filesystem::path folder_;
  std::string path_;
  ReversalJournal journal_;
};

}  // namespace authlink

#endif
