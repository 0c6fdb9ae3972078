// inkcodec-cli never destroys what is at its output path: each kind of path
// (a file, read-only or not, a symbolic link, a FIFO, a device, a folder, an
// input however it is spelt) with the status, the one line, and what the
// path and its folder hold afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/inkcodec_cli_fixture.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class InkcodecCliOutputs : public InkcodecCli {
 protected:
  void SetUp() override {
    InkcodecCli::SetUp();
    if (IsSkipped()) return;
    Write("s.txt", kStrokes);
    const int status = Run("kepa-make " + Arg("s.txt") + " " + Arg("s.kepa")).status;
    // A cross build's tool runs only where the shell can start it.
    if (status == 126 || status == 127) GTEST_SKIP() << "inkcodec-cli cannot run here";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Run("extract 83 " + Arg("s.kepa") + " " + Arg("s.bmp")).status, 0);
    ASSERT_EQ(Run("zand-make " + Arg("s.bmp") + " " + Arg("s.zand")).status, 0);
    bmp_ = tools_test::ReadText(At("s.bmp"));
  }

  std::string bmp_;
};

TEST_F(InkcodecCliOutputs, EachKindOfOutputPath) {
  const std::string old = "old contents\n";
  struct Row {
    const char* name;
    std::function<void()> setup;      // prepares the folder
    std::string args;                 // {d} is the folder
    int status;
    std::string message;              // the one stderr line holds it ("" on success)
    std::function<void()> check;      // what the paths hold afterwards
  };
  const auto file = [&](const char* name, mode_t mode) {
    return [this, &old, name, mode] {
      Write(name, old);
      ASSERT_EQ(chmod(At(name).c_str(), mode), 0);
    };
  };
  const auto holds = [this](const char* name, const std::string& text, mode_t mode) {
    return [this, name, text, mode] {
      EXPECT_EQ(tools_test::ReadText(At(name)), text) << name;
      EXPECT_EQ(ModeOf(At(name)), S_IFREG | mode) << name;
    };
  };
  const auto link = [this](const char* target, const char* name) {
    return [this, target, name] { ASSERT_EQ(symlink(target, At(name).c_str()), 0); };
  };
  const auto unchanged = [this](const char* name) {
    return [this, name] {
      const std::string before = tools_test::ReadText(At(std::string("copy-") + name));
      EXPECT_EQ(tools_test::ReadText(At(name)), before) << name;
    };
  };
  const auto keep = [this](const char* name) {  // a copy to compare with afterwards
    Write(std::string("copy-") + name, tools_test::ReadBytes(At(name)));
  };
  const std::vector<Row> rows = {
      {"new file", [] {}, "extract 83 {d}/s.kepa {d}/new.bmp", 0, "",
       [&] { EXPECT_EQ(tools_test::ReadText(At("new.bmp")), bmp_); }},
      {"file keeps its mode", file("out", 0600), "extract 83 {d}/s.kepa {d}/out", 0, "",
       holds("out", bmp_, 0600)},
      {"read-only file", file("out", 0444), "extract 83 {d}/s.kepa {d}/out", 1,
       "output \"" + At("out") + "\" is read-only (--force replaces it)", holds("out", old, 0444)},
      {"read-only file, --force", file("out", 0444), "--force extract 83 {d}/s.kepa {d}/out", 0, "",
       holds("out", bmp_, 0444)},
      {"symbolic link to a file", [&] {
         file("target", 0640)();
         link("target", "out")();
       },
       "extract 83 {d}/s.kepa {d}/out", 0, "",
       [&] {
         EXPECT_TRUE(S_ISLNK(ModeOf(At("out"))));
         holds("target", bmp_, 0640)();
       }},
      {"symbolic link to a new file", link("fresh", "out"), "extract 83 {d}/s.kepa {d}/out", 0,
       "", [&] { EXPECT_EQ(tools_test::ReadText(At("fresh")), bmp_); }},
      {"a folder", [&] { fs::create_directory(At("out")); }, "extract 83 {d}/s.kepa {d}/out", 1,
       "output \"" + At("out") + "\" is a folder", [&] { EXPECT_TRUE(fs::is_empty(At("out"))); }},
      {"in a missing folder", [] {}, "extract 83 {d}/s.kepa {d}/none/out", 1,
       "cannot write \"" + At("none/out") + "\": No such file or directory", [] {}},
      {"FIFO without a reader", [&] { ASSERT_EQ(mkfifo(At("out").c_str(), 0600), 0); },
       "extract 83 {d}/s.kepa {d}/out", 1, "cannot write FIFO \"" + At("out") + "\": no process reads it",
       [&] { EXPECT_TRUE(S_ISFIFO(ModeOf(At("out")))); }},
      {"container as its own output", [&] { keep("s.kepa"); }, "extract 83 {d}/s.kepa {d}/s.kepa", 1,
       "output \"" + At("s.kepa") + "\" is the input file", unchanged("s.kepa")},
      {"ZAND as its own output", [&] { keep("s.zand"); }, "zand-extract {d}/s.zand {d}/./s.zand", 1,
       "is the input file \"" + At("s.zand") + "\"", unchanged("s.zand")},
      {"BMP as its own output", [&] { keep("s.bmp"); }, "zand-make {d}/s.bmp {d}/../" +
       fs::path(dir_).filename().string() + "/s.bmp", 1, "is the input file", unchanged("s.bmp")},
      {"strokes as their own output", [&] { keep("s.txt"); }, "kepa-make {d}/s.txt {d}/s.txt", 1,
       "is the input file", unchanged("s.txt")},
      {"input through a symbolic link", [&] {
         keep("s.kepa");
         link("s.kepa", "out")();
       },
       "extract 83 {d}/s.kepa {d}/out", 1, "is the input file", unchanged("s.kepa")},
      {"input through a hard link",
       [&] {
         keep("s.zand");
         ASSERT_EQ(::link(At("s.zand").c_str(), At("out").c_str()), 0);
       },
       "zand-extract {d}/s.zand {d}/out", 1, "is the input file", unchanged("s.zand")},
      {"the settings file", [&] { Write("copy-settings", tools_test::ReadBytes(settings_.Path())); },
       "extract 83 {d}/s.kepa " + settings_.Path(), 1, "is the input file \"" + settings_.Path() + "\"",
       [&] { EXPECT_EQ(tools_test::ReadText(settings_.Path()), tools_test::ReadText(At("copy-settings"))); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove_all(At("out"), ignored);
    row.setup();
    const std::set<std::string> before = Listing(dir_);
    std::string args = row.args;
    for (std::size_t at; (at = args.find("{d}")) != std::string::npos;) args.replace(at, 3, dir_);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, row.status) << o.err;
    if (row.status == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      const std::vector<std::string> lines = tools_test::Lines(o.err);
      ASSERT_EQ(lines.size(), 1u) << o.err;
      EXPECT_EQ(lines[0].rfind("inkcodec-cli: ", 0), 0u) << o.err;
      EXPECT_NE(lines[0].find(row.message), std::string::npos) << o.err;
      EXPECT_EQ(Listing(dir_), before);  // nothing created beside it
    }
    row.check();
  }
}

// A device is written as a stream and stays a device; a write error is the
// system's reason.
TEST_F(InkcodecCliOutputs, DevicesAreStreams) {
  for (const char* device : {"/dev/null", "/dev/full"}) {
    struct stat st;
    if (stat(device, &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << device << " missing";
  }
  const Outcome null = Run("extract 83 " + Arg("s.kepa") + " /dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
  const Outcome full = Run("extract 83 " + Arg("s.kepa") + " /dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "inkcodec-cli: cannot write \"/dev/full\": No space left on device\n");
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}

// A FIFO with a reader gets the picture as it would be written to a file.
TEST_F(InkcodecCliOutputs, FifoWithAReader) {
  ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);
  const int reader = open(At("pipe").c_str(), O_RDONLY | O_NONBLOCK);  // opens without a writer
  ASSERT_GE(reader, 0);
  const Outcome o = Run("extract 83 " + Arg("s.kepa") + " " + Arg("pipe"));
  EXPECT_EQ(o.status, 0) << o.err;
  std::string got(4096, '\0');
  const ssize_t n = read(reader, got.data(), got.size());  // the tool has exited: all is there
  close(reader);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, bmp_);
  EXPECT_TRUE(S_ISFIFO(ModeOf(At("pipe"))));
}

}  // namespace
}  // namespace tools_test
