// The codec keeps what it read of a settled settings file while the file's
// stamp holds, reads a changed file at the next call, keeps no copy of a key
// once wiped, and stays consistent when calls overlap.
#include <link.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "inkcodec/des.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"
#include "tests/support/file_times.h"
#include "tests/support/ink_test_settings.h"
#include "tests/support/module_memory.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using test_support::Backdate;

// The schedule the codec must use for a working key.
inkcodec::DesKeySchedule ScheduleOf(const inkcodec_test::Key& key) {
  inkcodec::DesKeySchedule schedule;
  inkcodec::DesSetKey(key.data(), &schedule);
  return schedule;
}

// Bytes this process has read through read calls so far (Linux).
long long BytesRead() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  long long rchar = -1;
  if (io != nullptr) {
    if (std::fscanf(io, "rchar: %lld", &rchar) != 1) rchar = -1;
    std::fclose(io);
  }
  return rchar;
}

bool SameSchedule(const inkcodec::WorkingKey& a, const inkcodec::DesKeySchedule& b) {
  return std::memcmp(&a.schedule, &b, sizeof b) == 0;
}

class SignKeyCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { inkcodec::WipeSignKeyCache(); }

  // Replaces the settings file at once (a new file renamed into place), its
  // time seconds_ago in the past.
  void Replace(const std::string& text, int seconds_ago) {
    const std::string fresh = settings_.Path() + ".new";
    inkcodec_test::WriteFileBytes(fresh, std::vector<unsigned char>(text.begin(), text.end()));
    Backdate(fresh, seconds_ago);
    ASSERT_EQ(std::rename(fresh.c_str(), settings_.Path().c_str()), 0);
  }

  // Entry 83 through the exports' path; what went to stderr.
  bool Load(inkcodec::WorkingKey* key, std::string* err) {
    CaptureStderr();
    const bool ok = inkcodec::LoadWorkingKey(83, key);
    *err = GetCapturedStderr();
    return ok;
  }

  inkcodec_test::TestSettings other_;     // a second set of keys, for the changes
  inkcodec_test::TestSettings settings_;  // the file INKCODEC_CONFIG names
};

TEST_F(SignKeyCacheTest, SettledFileIsKeptAndEveryLaterChangeIsRead) {
  Backdate(settings_.Path(), 60);
  inkcodec::WorkingKey key;
  std::string err;
  ASSERT_TRUE(Load(&key, &err)) << err;
  EXPECT_TRUE(SameSchedule(key, ScheduleOf(settings_.WorkingKey(83))));
  // Kept: the next calls read nothing of the file (a few hundred bytes of
  // /proc go into the count itself).
  const long long file_size = static_cast<long long>(settings_.Text().size());
  long long before = BytesRead();
  for (int call = 0; call < 3; ++call) ASSERT_TRUE(inkcodec::LoadWorkingKey(83, &key));
  EXPECT_LT(BytesRead() - before, file_size);
  EXPECT_TRUE(SameSchedule(key, ScheduleOf(settings_.WorkingKey(83))));

  // The other keys, the file older than before: only its stamp tells.
  Replace(other_.Text(), 120);
  before = BytesRead();
  ASSERT_TRUE(inkcodec::LoadWorkingKey(83, &key));
  EXPECT_GE(BytesRead() - before, file_size);
  EXPECT_TRUE(SameSchedule(key, ScheduleOf(other_.WorkingKey(83))));

  // A settled file that cannot be used fails every call with its line, and
  // its repair is seen at once.
  Replace("sign_master_key = 0123\nsign_key_83 = zz\nbroken\n", 90);
  for (int call = 0; call < 2; ++call) {
    EXPECT_FALSE(Load(&key, &err));
    EXPECT_EQ(err, "inkcodec: settings file \"" + settings_.Path() + "\", line 3: malformed line (expected name = value)\n");
  }
  Replace(settings_.Text(), 80);
  ASSERT_TRUE(Load(&key, &err)) << err;
  EXPECT_TRUE(SameSchedule(key, ScheduleOf(settings_.WorkingKey(83))));

  // A file written just now is read on every call, even within one second.
  settings_.Write(other_.Text());
  ASSERT_TRUE(Load(&key, &err)) << err;
  EXPECT_TRUE(SameSchedule(key, ScheduleOf(other_.WorkingKey(83))));
  settings_.Write(settings_.Text());
  ASSERT_TRUE(Load(&key, &err)) << err;
  EXPECT_TRUE(SameSchedule(key, ScheduleOf(settings_.WorkingKey(83))));

  // Removed: no stamp, so no kept table.
  std::remove(settings_.Path().c_str());
  EXPECT_FALSE(Load(&key, &err));
  EXPECT_EQ(err, "inkcodec: settings file \"" + settings_.Path() + "\": cannot be opened\n");
}

TEST_F(SignKeyCacheTest, EachEntryKeepsItsOwnWorkingKey) {
  Backdate(settings_.Path(), 60);
  for (int round = 0; round < 2; ++round) {
    for (int index : {1, 7, 83, 99}) {
      inkcodec::WorkingKey key;
      ASSERT_TRUE(inkcodec::LoadWorkingKey(index, &key));
      EXPECT_TRUE(SameSchedule(key, ScheduleOf(settings_.WorkingKey(index)))) << index;
    }
  }
}

// Whether the bytes occur in the writable segments of the test program,
// where the codec's module state lives.
bool InProgramData(const void* bytes, std::size_t size) {
  struct Search {
    const void* bytes;
    std::size_t size;
    bool found;
  } search{bytes, size, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        Search* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') return 0;  // the program only
        const std::string wanted(static_cast<const char*>(s->bytes), s->size);
        for (const test_support::Bytes& segment : test_support::WritableSegments(*info)) {
          if (std::string(segment.begin(), segment.end()).find(wanted) != std::string::npos) {
            s->found = true;
          }
        }
        return 0;
      },
      &search);
  return search.found;
}

TEST_F(SignKeyCacheTest, OnlyTheWorkingKeysAreKeptAndTheWipeRemovesThem) {
  Backdate(settings_.Path(), 60);
  inkcodec::WorkingKey key;
  ASSERT_TRUE(inkcodec::LoadWorkingKey(83, &key));
  const std::string master = settings_.MasterHex();
  const std::string entry = settings_.WrappedHex(83);
  const inkcodec::DesKeySchedule schedule = ScheduleOf(settings_.WorkingKey(83));
  const inkcodec_test::Key& master_key = settings_.MasterKey();
  // Only the working key is kept, as its schedule: the scan sees it...
  EXPECT_TRUE(InProgramData(&schedule, sizeof schedule));
  EXPECT_FALSE(InProgramData(master.data(), master.size()));
  EXPECT_FALSE(InProgramData(entry.data(), entry.size()));
  EXPECT_FALSE(InProgramData(master_key.data(), master_key.size()));
  // ...and it is gone after the wipe that unloading runs.
  inkcodec::WipeSignKeyCache();
  EXPECT_FALSE(InProgramData(master.data(), master.size()));
  EXPECT_FALSE(InProgramData(entry.data(), entry.size()));
  EXPECT_FALSE(InProgramData(&schedule, sizeof schedule));
  // The next call reads the file again.
  ASSERT_TRUE(inkcodec::LoadWorkingKey(83, &key));
  EXPECT_TRUE(SameSchedule(key, schedule));
}

// Calls that overlap while the file changes under them: each gets one of the
// two files' keys, never a mixture, and none fails.
TEST_F(SignKeyCacheTest, OverlappingCallsSeeOneWholeReading) {
  Backdate(settings_.Path(), 60);
  const inkcodec::DesKeySchedule first = ScheduleOf(settings_.WorkingKey(83));
  const inkcodec::DesKeySchedule second = ScheduleOf(other_.WorkingKey(83));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, calls{0};
  auto caller = [&] {
    while (!stop.load()) {
      inkcodec::WorkingKey key;
      if (!inkcodec::LoadWorkingKey(83, &key) ||
          !(SameSchedule(key, first) || SameSchedule(key, second))) {
        ++bad;
      }
      ++calls;
    }
  };
  std::thread a(caller), b(caller);
  for (int change = 0; change < 40; ++change) {
    Replace(change % 2 ? settings_.Text() : other_.Text(), 60 + change);
    const int before = calls.load();
    while (calls.load() < before + 20) std::this_thread::yield();
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
