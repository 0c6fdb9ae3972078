// A trace file that only we write: what stands at the trace's path must be
// a regular file of this user alone, under this one name, or the trace goes
// off with one line; a FILE.1 that is no regular file stops the trace rather
// than let it grow. Then rotation by 8 processes at a 4 KB limit: no line
// lost, no failure reported. Each case runs in a child process, whose stderr
// is its own (the trace writes one line per process at most).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "authlink/client/trace_log.h"
#include "tests/support/approval_harness.h"
#include "tests/support/trace_json.h"

namespace authlink {
namespace {

using authlink_test::TempFolder;
using authlink_test::TraceFields;

constexpr int kOwnerOnlyMode = 0600;

TraceRecord Numbered(int number) {
  TraceRecord record;
  StartTraceRecord(&record, TraceEvent::kRequest, "10.1.2.3", 7001, 2);
  record.message_length = number;
  return record;
}

void Use(const std::string& path, int max_bytes) {
  TraceSettings settings = {};
  std::snprintf(settings.path, sizeof settings.path, "%s", path.c_str());
  settings.max_bytes = max_bytes;
  UseTraceSettings(settings);
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
  }
  return text;
}

// Runs work in a child process with its stderr into errors; its exit status.
int InChild(const std::string& errors, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(90);
    work();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

long long Size(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// ---- files the trace refuses -----------------------------------------------------------

struct RefusedCase {
  const char* name;
  // Puts the file in place at path (the settings file beside it at conf).
  std::function<void(const std::string& path, const std::string& conf)> prepare;
  const char* why;
  bool needs_root;  // made by chown to another user
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs(text.c_str(), out);
  std::fclose(out);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class RefusedTraceFile : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTraceFile, TurnsTheTraceOffWithOneLineAndLeavesTheFile) {
  const RefusedCase& c = GetParam();
  if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
  TempFolder folder;
  const std::string path = folder.path() + "/authlink.trace";
  const std::string conf = folder.Write("authlink.conf", "server_public_key = server.pem\n");
  c.prepare(path, conf);
  struct stat before;
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  const std::string content = S_ISREG(before.st_mode) ? ReadText(path) : "";

  const std::string errors = folder.path() + "/child.stderr";
  ASSERT_EQ(InChild(errors,
                    [&] {
                      Use(path, 1 << 20);
                      for (int n = 0; n < 3; ++n) WriteTraceLine(Numbered(n));
                    }),
            0);
  EXPECT_EQ(ReadText(errors), "authlink: the trace file \"" + path + "\" " + c.why +
                                  "; the trace is off\n");
  struct stat after;
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  if (S_ISREG(before.st_mode)) {
    EXPECT_EQ(ReadText(path), content) << "written to";
  }
  EXPECT_EQ(ReadText(conf), "server_public_key = server.pem\n");
}

const char kNotRegular[] = "is not a regular file (a FIFO, device, socket, folder or link)";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedTraceFile,
    ::testing::Values(
        RefusedCase{"Fifo",
                    [](const std::string& path, const std::string&) {
                      ASSERT_EQ(::mkfifo(path.c_str(), kOwnerOnlyMode), 0);
                    },
                    kNotRegular, false},
        RefusedCase{"Folder",
                    [](const std::string& path, const std::string&) {
                      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                    },
                    kNotRegular, false},
        RefusedCase{"Device",
                    [](const std::string& path, const std::string&) {
                      ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
                    },
                    kNotRegular, false},
        RefusedCase{"OpenToOthers",
                    [](const std::string& path, const std::string&) {
                      WriteFile(path, "made in advance\n", 0666);
                    },
                    "may be read or written by group or others", false},
        RefusedCase{"HardLinkToTheSettings",
                    [](const std::string& path, const std::string& conf) {
                      ASSERT_EQ(::chmod(conf.c_str(), kOwnerOnlyMode), 0);
                      ASSERT_EQ(::link(conf.c_str(), path.c_str()), 0);
                    },
                    "has more than one hard link", false},
        RefusedCase{"AnotherUsers",
                    [](const std::string& path, const std::string&) {
                      WriteFile(path, "made in advance\n", kOwnerOnlyMode);
                      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);  // nobody
                    },
                    "is owned by another user", true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// ---- rotation -------------------------------------------------------------------------

TEST(TraceRotation, RotatedNameThatIsNoRegularFileStopsTheTraceAtTheLimit) {
  TempFolder folder;
  const std::string path = folder.path() + "/authlink.trace";
  ASSERT_EQ(::mkdir((path + ".1").c_str(), 0700), 0);
  const std::string errors = folder.path() + "/child.stderr";
  ASSERT_EQ(InChild(errors,
                    [&] {
                      Use(path, 1000);  // two lines fit
                      for (int n = 0; n < 7; ++n) WriteTraceLine(Numbered(n));
                    }),
            0);
  EXPECT_EQ(ReadText(errors), "authlink: the trace file \"" + path +
                                  ".1\" (where the trace rotates to) is not a regular file; the "
                                  "trace is off\n");
  EXPECT_GT(Size(path), 0);
  EXPECT_LE(Size(path), 1000);
}

// 8 processes append 5,000 lines each at a 4 KB limit: thousands of
// rotations. No process reports a failure, and each writer's lines in the
// two files that remain run on without a gap (a line written into a file
// after its rotation, or dropped, would leave one).
TEST(TraceRotation, EightProcessesAtFourKilobytesLoseNoLine) {
  constexpr int kWriters = 8;
  constexpr int kLines = 5000;
  constexpr int kLimit = 4096;
  TempFolder folder;
  const std::string path = folder.path() + "/authlink.trace";
  std::vector<pid_t> children;
  for (int writer = 1; writer <= kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string errors = folder.path() + "/writer" + std::to_string(writer) + ".stderr";
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(90);
      Use(path, kLimit);
      for (int i = 0; i < kLines; ++i) WriteTraceLine(Numbered(writer * 100000 + i));
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 1; writer <= kWriters; ++writer) {
    EXPECT_EQ(ReadText(folder.path() + "/writer" + std::to_string(writer) + ".stderr"), "")
        << "writer " << writer;
  }
  std::map<int, std::vector<int>> runs;
  for (const std::string& file : {path + ".1", path}) {
    EXPECT_LE(Size(file), kLimit) << file;
    std::vector<TraceFields> lines;
    std::string problem;
    ASSERT_TRUE(authlink_test::ParseTraceFile(file, &lines, &problem)) << problem;
    for (const TraceFields& line : lines) {
      const int number = std::stoi(line.at("message_length"));
      runs[number / 100000].push_back(number % 100000);
    }
  }
  EXPECT_FALSE(runs.empty());
  for (const auto& [writer, numbers] : runs) {
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "writer " << writer << " lost a line";
    }
  }
}

}  // namespace
}  // namespace authlink
