// The trace file itself: its settings, its mode, rotation at the size limit
// (by this process and by another), and concurrent appends from threads and
// processes, every file read back by Python's JSON parser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "authlink/client/client_settings.h"
#include "authlink/client/trace_log.h"
#include "tests/support/approval_harness.h"
#include "tests/support/tool_runner.h"
#include "tests/support/trace_json.h"

namespace authlink {
namespace {

using authlink_test::TempFolder;
using authlink_test::TraceFields;

// ---- the two settings ----------------------------------------------------------------

struct SettingsCase {
  const char* name;
  std::string lines;
  std::string path;  // "" : no trace; else relative to the folder unless absolute
  int max_bytes;
  std::string problem;  // expected problem text, "" when the file reads
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class TraceSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(TraceSettingsTest, ReadsOrRefusesTheLines) {
  const SettingsCase& c = GetParam();
  TempFolder folder;
  const std::string conf =
      folder.Write("authlink.conf", "server_public_key_modulus = C5\n"
                                    "server_public_key_exponent = 03\n" + c.lines);
  ClientSettings settings;
  shared::SettingsError error;
  const bool read = ReadClientSettings(conf.c_str(), &settings, &error);
  EXPECT_EQ(std::string(error.problem), c.problem);
  ASSERT_EQ(read, c.problem.empty());
  if (!read) return;
  const std::string expected =
      c.path.empty() || c.path[0] == '/' ? c.path : folder.path() + "/" + c.path;
  EXPECT_EQ(std::string(settings.trace.path), expected);
  EXPECT_EQ(settings.trace.max_bytes, c.max_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceSettingsTest,
    ::testing::Values(
        SettingsCase{"None", "", "", 1048576, ""},
        SettingsCase{"Relative", "trace_file = logs/a.trace\n", "logs/a.trace", 1048576, ""},
        SettingsCase{"Absolute", "trace_file = /var/tmp/a.trace\ntrace_max_bytes = 4096\n",
                     "/var/tmp/a.trace", 4096, ""},
        SettingsCase{"Huge", "trace_file = a\ntrace_max_bytes = 99999999999\n", "a", 2147483647,
                     ""},
        SettingsCase{"Empty", "trace_file =\n", "", 0, "trace_file is empty"},
        SettingsCase{"Twice", "trace_file = a\ntrace_file = b\n", "", 0,
                     "trace_file is set twice (first on line 3)"},
        SettingsCase{"Zero", "trace_file = a\ntrace_max_bytes = 0\n", "", 0,
                     "trace_max_bytes is not a number of bytes from 1 up"},
        SettingsCase{"Unit", "trace_file = a\ntrace_max_bytes = 1M\n", "", 0,
                     "trace_max_bytes is not a number of bytes from 1 up"},
        SettingsCase{"Signed", "trace_file = a\ntrace_max_bytes = +5\n", "", 0,
                     "trace_max_bytes is not a number of bytes from 1 up"},
        SettingsCase{"SizeAlone", "trace_max_bytes = 4096\n", "", 0, "trace_file is missing"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// ---- the file ----------------------------------------------------------------------

// A record told apart by its message_length.
TraceRecord Numbered(int number) {
  TraceRecord record;
  StartTraceRecord(&record, TraceEvent::kRequest, "10.1.2.3", 7001, 2);
  record.message_length = number;
  record.total_us = 1234;
  return record;
}

class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = folder_.path() + "/authlink.trace"; }
  void TearDown() override {
    TraceSettings off = {};
    UseTraceSettings(off);
  }
  void Use(const std::string& path, int max_bytes) {
    TraceSettings settings = {};
    std::snprintf(settings.path, sizeof settings.path, "%s", path.c_str());
    settings.max_bytes = max_bytes;
    UseTraceSettings(settings);
  }
  // The numbers of the lines in the file, in order; every line must parse.
  std::vector<int> Numbers(const std::string& path) {
    std::vector<TraceFields> lines;
    std::string problem;
    EXPECT_TRUE(authlink_test::ParseTraceFile(path, &lines, &problem)) << problem;
    std::vector<int> numbers;
    for (const TraceFields& line : lines) numbers.push_back(std::stoi(line.at("message_length")));
    return numbers;
  }
  static long long Size(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  }
  static int Mode(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  }

  TempFolder folder_;
  std::string path_;
};

TEST_F(TraceFileTest, RotatesBeforeALineWouldPassTheLimit) {
  const mode_t old_mask = ::umask(0);
  Use(path_, 1000);
  char line[kTraceLineCapacity];
  const int length = FormatTraceLine(Numbered(1000), line, sizeof line);
  ASSERT_GT(length, 300);  // two lines fit, three do not
  ASSERT_LT(length, 500);
  for (int n = 1000; n < 1007; ++n) WriteTraceLine(Numbered(n));
  ::umask(old_mask);
  EXPECT_EQ(Numbers(path_ + ".1"), (std::vector<int>{1004, 1005}));
  EXPECT_EQ(Numbers(path_), (std::vector<int>{1006}));
  EXPECT_LE(Size(path_), 1000);
  EXPECT_EQ(Mode(path_), 0600);
  EXPECT_EQ(Mode(path_ + ".1"), 0600);

  // A line longer than the limit still gets a file of its own.
  Use(path_, 10);
  WriteTraceLine(Numbered(1007));
  WriteTraceLine(Numbered(1008));
  EXPECT_EQ(Numbers(path_ + ".1"), (std::vector<int>{1007}));
  EXPECT_EQ(Numbers(path_), (std::vector<int>{1008}));
}

TEST_F(TraceFileTest, FollowsTheFileWhenItIsRenamedOrRemovedOrTheSettingsChange) {
  Use(path_, 1 << 20);
  WriteTraceLine(Numbered(1));
  // Another process rotated the file: this one goes on with a new file.
  ASSERT_EQ(std::rename(path_.c_str(), (path_ + ".1").c_str()), 0);
  WriteTraceLine(Numbered(2));
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  WriteTraceLine(Numbered(3));
  const std::string other = folder_.path() + "/other.trace";
  Use(other, 1 << 20);
  WriteTraceLine(Numbered(4));
  TraceSettings off = {};
  UseTraceSettings(off);
  WriteTraceLine(Numbered(5));
  EXPECT_EQ(Numbers(path_ + ".1"), (std::vector<int>{1}));
  EXPECT_EQ(Numbers(path_), (std::vector<int>{3}));
  EXPECT_EQ(Numbers(other), (std::vector<int>{4}));
}

// Each writer appends `count` lines numbered writer * 100000 + i.
void WriteNumbered(int writer, int count) {
  for (int i = 0; i < count; ++i) WriteTraceLine(Numbered(writer * 100000 + i));
}

// 8 threads of this process and 2 child processes append at once. The
// children are forked before any thread starts, so none holds a lock then.
void AppendConcurrently(int count) {
  std::vector<pid_t> children;
  for (int writer = 9; writer <= 10; ++writer) {
    const pid_t child = ::fork();
    if (child == 0) {
      WriteNumbered(writer, count);
      ::_exit(0);
    }
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  for (int writer = 1; writer <= 8; ++writer) threads.emplace_back(WriteNumbered, writer, count);
  for (std::thread& thread : threads) thread.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(TraceFileTest, OverlappingAppendsGiveWholeLinesOnly) {
  constexpr int kCount = 500;
  Use(path_, 1 << 30);
  AppendConcurrently(kCount);
  const std::vector<int> numbers = Numbers(path_);
  EXPECT_EQ(numbers.size(), 10u * kCount);
  std::set<int> seen(numbers.begin(), numbers.end());
  for (int writer = 1; writer <= 10; ++writer) {
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen.count(writer * 100000 + i), 1u);
  }
}

TEST_F(TraceFileTest, OverlappingAppendsAcrossRotationsGiveWholeLinesOnly) {
  // Processes rotate in turn under the file's lock; a rotated file may be
  // replaced by the next rotation, so only whole lines are promised here.
  Use(path_, 20000);
  AppendConcurrently(500);
  EXPECT_FALSE(Numbers(path_).empty());
  EXPECT_FALSE(Numbers(path_ + ".1").empty());
  EXPECT_LT(Size(path_ + ".1"), 20000 + 10 * kTraceLineCapacity);
}

}  // namespace
}  // namespace authlink
