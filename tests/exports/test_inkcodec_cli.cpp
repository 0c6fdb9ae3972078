// inkcodec-cli as an integrator runs it: each command's result against the
// library's own exports, and every failure: status 1, one message, no file.
#include "inkcodec.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ink_test_settings.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kCli = std::string(MIDDLEWARE_BINARY_DIR) + "/inkcodec-cli";

// A file that cannot be opened gives an empty vector, not an error, so the tests assert the
// command's status before they compare contents.
Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

struct Outcome {
  // The tool's exit code, or -1 when the shell did not exit normally.
  int status;
  std::string out, err;
};

class InkcodecCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so dir_ may stay empty here.
    if (!Exists(kCli)) GTEST_SKIP() << "inkcodec-cli not built";
    dir_ = settings_.Dir();
  }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  void WriteText(const std::string& name, const std::string& text) const {
    inktest::WriteFileBytes(At(name), Bytes(text.begin(), text.end()));
  }

  // The command goes through the shell with args pasted in as they are, so callers put single
  // quotes round each path. Both output streams land in fixed files in the test folder, which the
  // next Run overwrites; they are therefore read back into the Outcome at once.
  Outcome Run(const std::string& args) const {
    const std::string command =
        kCli + " " + args + " >'" + At("stdout") + "' 2>'" + At("stderr") + "'";
    // std::system returns a wait status rather than an exit code, hence the decoding with
    // WIFEXITED and WEXITSTATUS below.
    const int raw = std::system(command.c_str());
    const Bytes out = ReadBytes(At("stdout")), err = ReadBytes(At("stderr"));
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
  }

  inktest::TestSettings settings_;
  std::string dir_;
};

// The newline at the end is deliberate: it makes the tool read a line as a text editor would leave
// it.
const char kStrokes[] = "0004010010060040100010110050\n";

TEST_F(InkcodecCli, KepaMakeExtractAndShow) {
  WriteText("strokes.txt", kStrokes);
  ASSERT_EQ(Run("kepa-make '" + At("strokes.txt") + "' '" + At("s.kepa") + "'").status, 0);
  const Bytes container = ReadBytes(At("s.kepa"));
  Bytes expected(INKCODEC_KEPA_MAX);
  // sizeof counts 28 digits, the newline and the terminating zero, 30 in all, so minus 2 leaves
  // just the digits.
  const std::string text(kStrokes, sizeof kStrokes - 2);  // the tool drops the newline
  // The buffer starts at the largest container size and is cut to the returned length, so that the
  // vector comparison covers exactly the bytes made.
  const int n = TORVA_KEPA_MAKE(expected.data(), text.c_str());
  ASSERT_GT(n, 0);
  expected.resize(static_cast<size_t>(n));
  // Same size; the bytes match too, as the maker is deterministic.
  EXPECT_EQ(container, expected);

  ASSERT_EQ(Run("extract 83 '" + At("s.kepa") + "' '" + At("s.bmp") + "'").status, 0);
  Bytes bmp(INKCODEC_BMP_SIZE);
  // The library reads the container that the tool wrote, with the same key index, so both bitmaps
  // come from identical input.
  ASSERT_EQ(TORVA_SIGN_EXTRACT("83", container.data(), static_cast<int>(container.size()),
                               bmp.data()),
            INKCODEC_BMP_SIZE);
  EXPECT_EQ(ReadBytes(At("s.bmp")), bmp);

  const Outcome shown = Run("show bmp '" + At("s.bmp") + "'");
  EXPECT_EQ(shown.status, 0);
  // The same strokes reach the screen by three routes: from the extracted bitmap, straight from
  // the stroke text, and from the container opened with key 83. Equal output shows that neither
  // the container nor the extraction changes the picture.
  EXPECT_EQ(Run("show strokes '" + At("strokes.txt") + "'").out, shown.out);
  EXPECT_EQ(Run("show network 83 '" + At("s.kepa") + "'").out, shown.out);
  EXPECT_NE(shown.out.find("\u2588"), std::string::npos);  // some ink
  EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 34);
}

TEST_F(InkcodecCli, ZandMakeAndExtract) {
  Bytes bmp(INKCODEC_BMP_SIZE);
  WriteText("strokes.txt", kStrokes);
  // The first two commands only produce a genuine signature bitmap for zand-make to read.
  ASSERT_EQ(Run("kepa-make '" + At("strokes.txt") + "' '" + At("s.kepa") + "'").status, 0);
  ASSERT_EQ(Run("extract 83 '" + At("s.kepa") + "' '" + At("s.bmp") + "'").status, 0);
  ASSERT_EQ(Run("zand-make '" + At("s.bmp") + "' '" + At("s.zand") + "'").status, 0);
  const Bytes zand = ReadBytes(At("s.zand"));
  // 4 characters of "ZAND" and 1368 of body make 1372.
  ASSERT_EQ(zand.size(), 1372u);
  EXPECT_EQ(std::string(zand.begin(), zand.begin() + 4), "ZAND");
  ASSERT_EQ(Run("zand-extract '" + At("s.zand") + "' '" + At("back.bmp") + "'").status, 0);
  // The whole file is compared, header included, not just the pixels.
  EXPECT_EQ(ReadBytes(At("back.bmp")), ReadBytes(At("s.bmp")));
  // The bare body, as TORVA_ZANDO_EXTRACT takes it, reads the same.
  WriteText("body.txt", std::string(zand.begin() + 4, zand.end()) + "\n");
  ASSERT_EQ(Run("zand-extract '" + At("body.txt") + "' '" + At("body.bmp") + "'").status, 0);
  EXPECT_EQ(ReadBytes(At("body.bmp")), ReadBytes(At("s.bmp")));
  EXPECT_EQ(Run("show zand '" + At("s.zand") + "'").out, Run("show bmp '" + At("s.bmp") + "'").out);
}

TEST_F(InkcodecCli, FailuresSayWhyAndWriteNothing) {
  // The valid container and bitmap made here let the cases below be wrong in one respect only,
  // such as a good container with key index 0 or 100.
  WriteText("strokes.txt", kStrokes);
  ASSERT_EQ(Run("kepa-make '" + At("strokes.txt") + "' '" + At("s.kepa") + "'").status, 0);
  ASSERT_EQ(Run("extract 83 '" + At("s.kepa") + "' '" + At("s.bmp") + "'").status, 0);
  WriteText("short", "1234567");
  // The prefix is right, so the refusal must come from the body: '!' is outside the base64
  // alphabet.
  WriteText("not-base64", "ZAND!!!!");
  struct Case {
    const char* name;
    std::string args;
    const char* message;  // part of the one stderr line
  };
  // Every case that takes an output path shares this one, already quoted for the shell. No case
  // may create it, or the check after each later case would fail as well.
  const std::string out = "'" + At("out") + "'";
  const std::vector<Case> cases = {
      {"no command", "", "no command"},
      {"unknown command", "frobnicate", "unknown command"},
      {"wrong argument count", "extract 83 " + out, "wrong number of arguments"},
      {"stroke file missing", "kepa-make '" + At("none.txt") + "' " + out, "cannot open stroke file"},
      {"key index 0", "extract 0 '" + At("s.kepa") + "' " + out, "invalid key index '0'"},
      {"key index 100", "extract 100 '" + At("s.kepa") + "' " + out, "invalid key index '100'"},
      {"key index with letters", "extract 8x '" + At("s.kepa") + "' " + out, "invalid key index"},
      {"container missing", "extract 83 '" + At("none") + "' " + out, "cannot open container"},
      {"container too short", "extract 83 '" + At("short") + "' " + out, "no readable signature container"},
      {"container is a BMP", "extract 83 '" + At("s.bmp") + "' " + out, "no readable signature container"},
      {"not a signature BMP", "zand-make '" + At("s.kepa") + "' " + out, "not a 1086-byte signature BMP"},
      {"not base64", "zand-extract '" + At("not-base64") + "' " + out, "no readable ZAND container"},
      {"unknown show kind", "show gif '" + At("s.bmp") + "'", "unknown kind"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
    // rfind with position 0 can match only at the start, so this asks that the message begin with
    // the tool's name.
    EXPECT_EQ(o.err.rfind("inkcodec-cli: ", 0), 0u) << c.name << ": " << o.err;
    EXPECT_FALSE(Exists(At("out"))) << c.name;
  }

  // The variable is set in this process and inherited by the tool. It stays set for the runs that
  // follow, so this step comes after all those that need the good settings.
  setenv("INKCODEC_CONFIG", At("absent.conf").c_str(), 1);
  const Outcome o = Run("kepa-make '" + At("strokes.txt") + "' " + out);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("settings missing"), std::string::npos) << o.err;
  EXPECT_FALSE(Exists(At("out")));

  // INKCODEC_CONFIG still names the absent file, so this also shows that help works without
  // settings.
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: inkcodec-cli"), std::string::npos);
}

}  // namespace
