// authlink-trace refusing what it cannot use: one table of bad invocations
// and bad inputs, each checked for its exit status (2 for usage, 1 for a
// failure), its one line on stderr, and a folder left exactly as it was:
// no file created, replaced or changed, no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"
#include "tests/tools/authlink_trace_fixture.h"

namespace {

using tools_test::Line;
using tools_test::Outcome;
using tools_test::Text;

// Every entry of a folder: its kind, mode, size, time of change and bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keyed by name, so two snapshots compare equal whatever order the directory is listed in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat s;
    const std::string path = entry.path().string();
    // lstat describes a symbolic link itself instead of its target. An entry that has vanished
    // since it was listed is left out.
    if (lstat(path.c_str(), &s) != 0) continue;
    // st_mode carries the file type as well as the permissions. The change time down to
    // nanoseconds gives away a file rewritten with the same bytes. The access time is left out,
    // because merely reading a trace may alter it.
    std::string state = std::to_string(s.st_mode) + " " + std::to_string(s.st_size) + " " +
                        std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
    // Only regular files are opened: reading the FIFO in the test folder would block, as nothing
    // writes to it.
    if (S_ISREG(s.st_mode)) state += " " + tools_test::ReadText(path);
    entries[entry.path().filename().string()] = state;
  }
  return entries;
}

int LineCount(const std::string& bytes) {
  int lines = 0;
  for (const char c : bytes) lines += c == '\n';
  // A last line without a newline counts too: "a\nb" gives 1 + 1 = 2, "a\n" gives 1 and empty
  // input gives 0. The emptiness check must come first, since back() needs at least one character.
  return lines + (!bytes.empty() && bytes.back() != '\n');
}

// Expected only after usage errors, those with status 2.
const char kHelp[] = " (try \"authlink-trace --help\")";

TEST(AuthlinkTraceRefusals, OneLineAndNothingTouched) {
  if (!tools_test::Exists(tools_test::kTraceTool)) GTEST_SKIP() << "authlink-trace not built";
  // The folder handed to the runner is kept apart from the one under test, so nothing placed there
  // can show up in a snapshot.
  tools_test::TempFolder folder, logs;
  const std::string dir = folder.path();
  const std::string good = Text(Line()) + Text(Line());
  folder.Write("authlink.trace", good);
  folder.Write("ro.html", "old report");
  ASSERT_EQ(chmod((dir + "/ro.html").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);
  // Opening a FIFO for writing waits for a reader, and there is none here. The tool has to look at
  // the kind of file before it opens the output.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  // The fixed seed makes the bytes the same in every run, so a failure can be repeated.
  std::mt19937 random(25);
  std::string noise(200000, '\0');
  // Each draw supplies one character from its low eight bits, so zero bytes and newlines occur
  // among them.
  for (char& c : noise) c = static_cast<char>(random());
  folder.Write("noise.bin", noise);
  // The explicit length of 24 is needed because the header contains zero bytes; without it the
  // string would end at the first one.
  const std::string png =
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x80\0\0\0@\x08\x00", 24) + "\n" +
      noise.substr(0, 3000);
  folder.Write("sig.png", png);
  folder.Write("mostly.trace", Text(Line()) + "not json\n{}\n" + good.substr(0, 40) + "\n");
  // Counted from the bytes by the test's own code, so the expected message follows if the seed or
  // the size is changed.
  const std::string noise_lines = std::to_string(LineCount(noise));

  const struct {
    const char* name;
    // Goes into the shell command unquoted, which is what lets one case redirect standard output
    // to /dev/full.
    std::string arguments;
    int status;
    // The text between the "authlink-trace: " prefix and the hint or newline, with file names
    // spelt as in the arguments.
    std::string message;
  } kCases[] = {
      {"no command", "", 2, "no command given"},
      {"unknown command", "list authlink.trace", 2, "unknown command \"list\""},
      {"no trace", "summary", 2, "no trace file given"},
      {"unknown option", "summary --nope authlink.trace", 2, "unknown option \"--nope\""},
      {"bad time", "summary --since yesterday authlink.trace", 2,
       "--since \"yesterday\" is not a time such as 2026-12-24T05:00Z"},
      {"no such day", "summary --since 2026-02-30 authlink.trace", 2,
       "--since \"2026-02-30\" is not a time such as 2026-12-24T05:00Z"},
      {"bad format", "summary --format xml authlink.trace", 2,
       "--format \"xml\" is neither text nor json"},
      {"report's option to summary", "summary -o r.html authlink.trace", 2,
       "unknown option \"-o\""},
      {"summary's option to report", "report --format json -o r.html authlink.trace", 2,
       "unknown option \"--format\""},
      {"report without -o", "report authlink.trace", 2, "report needs -o REPORT.html"},
      {"-o without a name", "report authlink.trace -o", 2, "-o needs a file name"},
      {"-o twice", "report -o r.html -o s.html authlink.trace", 2, "-o given twice"},
      {"output is the input", "report -o authlink.trace authlink.trace", 1,
       "will not write \"authlink.trace\": it is the trace \"authlink.trace\""},
      {"output is the input, spelt otherwise", "report -o ./adir/../authlink.trace authlink.trace",
       1, "will not write \"./adir/../authlink.trace\": it is the trace \"authlink.trace\""},
      {"read-only output", "report -o ro.html authlink.trace", 1,
       "will not replace \"ro.html\": it is read-only"},
      {"output is a folder", "report -o adir authlink.trace", 1,
       "cannot write \"adir\": Is a directory"},
      {"output is a FIFO", "report -o fifo authlink.trace", 1,
       "will not write \"fifo\": it is not a regular file"},
      {"output in no folder", "report -o absent/r.html authlink.trace", 1,
       "cannot write \"absent/r.html\": No such file or directory"},
      {"a trace that is absent", "report -o r.html authlink.trace absent", 1,
       "cannot read \"absent\": No such file or directory"},
      {"a trace that is a folder", "summary adir", 1, "cannot read \"adir\": Is a directory"},
      {"random bytes", "summary noise.bin", 1,
       "\"noise.bin\" is not a trace: none of its " + noise_lines + " lines is a trace line"},
      {"random bytes to report", "report -o r.html authlink.trace noise.bin", 1,
       "\"noise.bin\" is not a trace: none of its " + noise_lines + " lines is a trace line"},
      {"a PNG", "summary sig.png", 1,
       "\"sig.png\" is not a trace: none of its " + std::to_string(LineCount(png)) +
           " lines is a trace line"},
      {"standard output full", "summary authlink.trace >/dev/full", 1,
       "cannot write the summary: No space left on device"},
      // Read, but named: most of its lines are not the library's.
      {"mostly bad", "summary mostly.trace", 0,
       "\"mostly.trace\": 3 of 4 lines are not trace lines and were skipped, the first is line 2"},
  };
  for (const auto& c : kCases) {
    // Taken anew for every case, so a change is blamed on the case that made it and not on those
    // after it.
    const std::map<std::string, std::string> before = Snapshot(dir);
    // The cd lets the cases use relative names, and exec puts the tool in the shell's place so
    // that its own exit status comes back. The folder and the tool are quoted for the inner shell,
    // then the whole command once more for the outer one.
    const Outcome run = tools_test::Run(
        "/bin/sh",
        "-c " + tools_test::Quote("cd " + tools_test::Quote(dir) + " && exec " +
                                  tools_test::Quote(tools_test::kTraceTool) + " " + c.arguments),
        logs.path());
    EXPECT_EQ(run.status, c.status) << c.name;
    // Compares all of stderr, so exactly one line is allowed. The mostly bad trace must print its
    // line as well, although its status is 0.
    EXPECT_EQ(run.err, "authlink-trace: " + c.message + (c.status == 2 ? kHelp : "") + "\n")
        << c.name;
    // Covers the inputs as well as the outputs: authlink.trace, ro.html and the rest must keep
    // their bytes, mode and change time, and no r.html may appear.
    EXPECT_EQ(Snapshot(dir), before) << c.name;
  }
}

}  // namespace
