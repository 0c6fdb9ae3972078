// The one stamp cache: a reading is kept only from settled files that did
// not change while it was read, and holds until any of its files changes.
#include "shared/stamp_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/file_times.h"

namespace {

using test_support::Backdate;

class StampCacheTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "stamp_cache_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    folder_ = dir;
    settings_ = Write("settings.conf", "a = 1\n");
    key_ = Write("key.pem", "key");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const char* name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string folder_, settings_, key_;
  shared::StampCache cache_{};
};

struct KeepCase {
  const char* name;
  // Ages the files before the reading (a backdated file has settled) and
  // changes them while it is read; with_key: the reading read key.pem too.
  std::function<void(StampCacheTest&)> before;
  std::function<void(StampCacheTest&)> during;
  bool with_key;
  bool kept;
};

class StampCacheKeep : public StampCacheTest, public ::testing::WithParamInterface<KeepCase> {};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

TEST_P(StampCacheKeep, KeepsOnlyReadingsOfSettledUnchangedFiles) {
  const KeepCase& c = GetParam();
  c.before(*this);
  const shared::ReadingStart start = shared::BeginReading(settings_.c_str());
  c.during(*this);
  const char* also = c.with_key ? key_.c_str() : nullptr;
  EXPECT_EQ(shared::RememberReading(&cache_, settings_.c_str(), start, also), c.kept);
  EXPECT_EQ(shared::ReadingHolds(cache_, settings_.c_str()), c.kept);
}

const KeepCase kKeepCases[] = {
    {"SettledFileAlone", [](auto& t) { Backdate(t.settings_, 60); }, [](auto&) {}, false, true},
    {"SettledWithItsKeyFile",
     [](auto& t) {
       Backdate(t.settings_, 60);
       Backdate(t.key_, 60);
     },
     [](auto&) {}, true, true},
    {"FreshSettingsFile", [](auto& t) { Backdate(t.key_, 60); }, [](auto&) {}, true, false},
    {"FreshKeyFile", [](auto& t) { Backdate(t.settings_, 60); }, [](auto&) {}, true, false},
    {"ChangedWhileRead", [](auto& t) { Backdate(t.settings_, 60); },
     [](auto& t) { Backdate(t.settings_, 30); }, false, false},
    {"GoneWhileRead", [](auto& t) { Backdate(t.settings_, 60); },
     [](auto& t) { std::filesystem::remove(t.settings_); }, false, false},
    {"KeyFileMissing",
     [](auto& t) {
       Backdate(t.settings_, 60);
       std::filesystem::remove(t.key_);
     },
     [](auto&) {}, true, false},
};

INSTANTIATE_TEST_SUITE_P(Readings, StampCacheKeep, ::testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StampCacheTest, HoldsUntilAnyOfItsFilesChangesAndOnlyForItsPath) {
  Backdate(settings_, 60);
  Backdate(key_, 60);
  const std::string other = Write("other.conf", "a = 1\n");
  Backdate(other, 60);
  const shared::ReadingStart start = shared::BeginReading(settings_.c_str());
  ASSERT_TRUE(shared::RememberReading(&cache_, settings_.c_str(), start, key_.c_str()));
  EXPECT_TRUE(shared::ReadingHolds(cache_, settings_.c_str()));
  EXPECT_FALSE(shared::ReadingHolds(cache_, other.c_str()));
  Write("key.pem", "new");  // same size, new content, now
  EXPECT_FALSE(shared::ReadingHolds(cache_, settings_.c_str()));
  Backdate(key_, 60);  // settled again, but not the stamp that was kept
  EXPECT_FALSE(shared::ReadingHolds(cache_, settings_.c_str()));

  // A reading that cannot be kept forgets the one before it.
  const shared::ReadingStart again = shared::BeginReading(settings_.c_str());
  ASSERT_TRUE(shared::RememberReading(&cache_, settings_.c_str(), again, nullptr));
  Write("settings.conf", "a = 2\n");
  const shared::ReadingStart fresh = shared::BeginReading(settings_.c_str());
  EXPECT_FALSE(shared::RememberReading(&cache_, settings_.c_str(), fresh, nullptr));
  EXPECT_FALSE(shared::ReadingHolds(cache_, settings_.c_str()));
}

}  // namespace
