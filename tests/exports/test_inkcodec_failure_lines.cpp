// Every failure of the five codec exports that the settings or a file cause
// writes exactly one line on stderr, naming the file and the problem and no
// key value; failures that the arguments cause write nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inkcodec.h"
#include "tests/support/ink_test_settings.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Every export once, each returning whether it failed (and leaving no trace
// of its outputs otherwise needed).
struct Export {
  // Shown in failure messages, and also matched by prefix in the bitmap test to pick out the two
  // makers.
  const char* name;
  // True when the export returned its failure value. All entries take both inputs so that one loop
  // can call them; each uses only what its export needs.
  std::function<bool(const std::vector<unsigned char>& container, const std::string& zand)> fails;
};

const Export kExports[] = {
    {"TORVA_SIGN_EXTRACT",
     [](const std::vector<unsigned char>& container, const std::string&) {
       std::vector<unsigned char> bmp(INKCODEC_BMP_SIZE);
       // Entry 83 decodes here, which is why the settings cases below drop or spoil that entry.
       return TORVA_SIGN_EXTRACT("83", container.data(), static_cast<int>(container.size()),
                                 bmp.data()) == -1;
     }},
    {"TORVA_ZANDO_EXTRACT",
     [](const std::vector<unsigned char>&, const std::string& zand) {
       std::vector<unsigned char> bmp(INKCODEC_BMP_SIZE);
       // Skips the four leading characters, ZAND, since the export takes only the encoded text
       // after them.
       return TORVA_ZANDO_EXTRACT(bmp.data(), zand.c_str() + 4) == -1;
     }},
    {"TORVA_KEPA_MAKE",
     [](const std::vector<unsigned char>&, const std::string&) {
       std::vector<unsigned char> out(INKCODEC_KEPA_MAX);
       return TORVA_KEPA_MAKE(out.data(), "0002000000010000") == -1;
     }},
    {"TORVA_PRYNE_MAKE",
     [](const std::vector<unsigned char>&, const std::string&) { return TORVA_PRYNE_MAKE() == nullptr; }},
    {"TORVA_PRYNE_MAKE2",
     [](const std::vector<unsigned char>&, const std::string&) {
       std::vector<char> out(INKCODEC_ZAND_TEXT_SIZE);
       return TORVA_PRYNE_MAKE2(nullptr, out.data()) == -1;
     }},
};

// Text with line number `line` (1-based) replaced by `to` ("" drops it).
std::string ReplaceLine(const std::string& text, int line, const std::string& to) {
  std::string out;
  std::size_t pos = 0;
  for (int n = 1; pos < text.size(); ++n) {
    // The text must end in a newline, because the next position is taken from the one found here;
    // good_ and the texts built from it do.
    const std::size_t end = text.find('\n', pos);
    if (n != line) {
      out += text.substr(pos, end - pos) + "\n";
    } else if (!to.empty()) {
      out += to + "\n";
    }
    pos = end + 1;
  }
  return out;
}

// Holds a good settings file, a good bitmap and inputs made from them. Each test then spoils one
// thing, so a failure can be put down to that alone.
class InkcodecFailureLines : public ::testing::Test {
 protected:
  // The order matters: settings and bitmap must be on disk before the two makers run, since their
  // output is what the extract exports are given later.
  void SetUp() override {
    bitmap_dir_line_ = "sign_bmp_dir = " + settings_.Dir();
    good_ = settings_.Text() + bitmap_dir_line_ + "\n";
    settings_.Write(good_);
    bmp_ = settings_.Dir() + "/sign.bmp";
    inkcodec_test::WriteFileBytes(bmp_, std::vector<unsigned char>(INKCODEC_BMP_SIZE, 0x5A));
    // A container and a ZAND text made with the good settings.
    container_.resize(INKCODEC_KEPA_MAX);
    // The buffer starts at the largest size and is cut to the length the export returns, so
    // container_.size() is the true length passed on.
    container_.resize(static_cast<std::size_t>(TORVA_KEPA_MAKE(container_.data(), "0002000000010000")));
    // Assigning to a string copies the text, so later calls of the export cannot change it.
    zand_ = TORVA_PRYNE_MAKE();
  }

  // Runs the export; its one stderr line must hold `problem` and the file.
  void ExpectOneLine(const Export& e, const std::string& file, const std::string& problem) {
    CaptureStderr();
    // Only the export runs under capture; its result is kept and checked afterwards.
    const bool failed = e.fails(container_, zand_);
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(failed) << e.name;
    // Must stop here on empty output: find would give npos and size() - 1 would wrap to the same
    // value, so the one-line check below would pass.
    ASSERT_FALSE(err.empty()) << e.name << ": silent failure";
    // The first newline must also be the last character, which rules out both a second line and an
    // unfinished one.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << e.name << ": not one line: " << err;
    // The quotes are part of the search, so the name must be shown whole, neither longer nor
    // shorter.
    EXPECT_NE(err.find("\"" + file + "\""), std::string::npos) << e.name << ": " << err;
    EXPECT_NE(err.find(problem), std::string::npos) << e.name << ": " << err;
    for (int index : {7, 83}) {
      EXPECT_EQ(err.find(settings_.WrappedHex(index)), std::string::npos) << "key value shown";
    }
    EXPECT_EQ(err.find(settings_.MasterHex()), std::string::npos) << "key value shown";
  }

  inkcodec_test::TestSettings settings_;
  std::string good_, bitmap_dir_line_, bmp_, zand_;
  std::vector<unsigned char> container_;
};

// Line 1 is a comment, line 2 the master key, line 2 + n entry n, line 102
// sign_bmp_dir.
TEST_F(InkcodecFailureLines, EverySettingsProblemOfEveryExport) {
  struct Case {
    const char* name;
    std::string text;  // the settings file
    // Text that must occur somewhere in the line, not the whole line.
    std::string problem;
  };
  // The master key's digits also serve as the value in spoiled entry lines, so a message that
  // echoed such a line would fail the key check in ExpectOneLine.
  const std::string master = settings_.MasterHex();
  const Case cases[] = {
      {"malformed line", ReplaceLine(good_, 50, "sign_key_48 " + master), "line 50: malformed line"},
      {"unknown name", ReplaceLine(good_, 50, "sign_key_100 = " + master),
       "line 50: unknown setting name \"sign_key_100\""},
      {"given twice", ReplaceLine(good_, 50, "sign_key_49 = " + master),
       "line 51: sign_key_49 is set twice (first on line 50)"},
      {"line too long", good_ + "x = " + std::string(2000, 'x') + "\n", "line 103: malformed line"},
      {"zero byte", good_ + std::string("x = a\0b\n", 8), "line 103: malformed line"},
      {"no master key", ReplaceLine(good_, 2, ""), "sign_master_key is missing"},
      {"malformed master key", ReplaceLine(good_, 2, "sign_master_key = " + master.substr(1)),
       "line 2: sign_master_key is not 16 hexadecimal digits"},
      {"no entry 83", ReplaceLine(good_, 85, ""), "sign_key_83 is missing"},
      {"malformed entry 83", ReplaceLine(good_, 85, "sign_key_83 = " + master + "0"),
       "line 85: sign_key_83 is not 16 hexadecimal digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.Write(c.text);
    // Each export is called after the file has changed, so every one must notice the new text
    // itself.
    for (const Export& e : kExports) ExpectOneLine(e, settings_.Path(), c.problem);
  }
}

TEST_F(InkcodecFailureLines, SettingsFileThatCannotBeFoundOrRead) {
  const std::string absent = settings_.Dir() + "/absent.conf";
  const std::string folder = settings_.Dir() + "/folder.conf";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The file name alone has 1100 characters, so the path passes 1023 whatever the folder's length.
  const std::string too_long = settings_.Dir() + "/" + std::string(1100, 'n');
  struct Case {
    std::string path;
    std::string shown;  // the name in the line: a path too long is cut
    std::string problem;
  };
  const Case cases[] = {
      {absent, absent, "cannot be opened"},
      {folder, folder, "line 1: read error"},
      {too_long, too_long.substr(0, 1023), "path is longer than 1023 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    // The file from SetUp stays good; only the variable that leads to it changes.
    setenv("INKCODEC_CONFIG", c.path.c_str(), 1);
    for (const Export& e : kExports) ExpectOneLine(e, c.shown, c.problem);
  }
}

TEST_F(InkcodecFailureLines, SignBitmapProblemsOfBothMakers) {
  const std::string wrong_dir = settings_.Dir() + "/nowhere";
  struct Case {
    const char* name;
    std::string settings;
    // Runs after the settings are written and before the exports are called, to put the bitmap in
    // the state the case needs.
    std::function<void()> prepare;
    std::string file;  // the file the line names
    // The first three cases give the message from its prefix to its newline, so nothing may follow
    // the system's error text.
    std::string problem;
  };
  const Case cases[] = {
      {"sign.bmp missing", good_, [&] { std::remove(bmp_.c_str()); }, bmp_,
       "inkcodec: cannot open signature bitmap \"" + bmp_ + "\": No such file or directory\n"},
      {"sign_bmp_dir wrong", ReplaceLine(good_, 102, "sign_bmp_dir = " + wrong_dir), [] {},
       wrong_dir + "/sign.bmp",
       "inkcodec: cannot open signature bitmap \"" + wrong_dir + "/sign.bmp\": No such file or "
       "directory\n"},
      {"sign.bmp a folder", good_,
       [&] {
         std::remove(bmp_.c_str());
         // ASSERT_EQ leaves only this lambda when it fails; the loop below still goes on to the
         // exports.
         ASSERT_EQ(mkdir(bmp_.c_str(), 0700), 0);
       },
       bmp_, "inkcodec: cannot read signature bitmap \"" + bmp_ + "\": Is a directory\n"},
      {"sign_bmp_dir empty", ReplaceLine(good_, 102, "sign_bmp_dir ="), [] {}, settings_.Path(),
       "line 102: sign_bmp_dir is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.Write(c.settings);
    c.prepare();
    for (const Export& e : kExports) {
      // A match at position 0 is a prefix test: it takes TORVA_PRYNE_MAKE and TORVA_PRYNE_MAKE2
      // and passes over the exports that read no bitmap.
      if (std::string(e.name).rfind("TORVA_PRYNE_MAKE", 0) == 0) ExpectOneLine(e, c.file, c.problem);
    }
    // Removes the folder of the third case, which would block writing the file; on a regular or
    // missing file it fails without effect. The bitmap is then written anew for the next case.
    rmdir(bmp_.c_str());
    inkcodec_test::WriteFileBytes(bmp_, std::vector<unsigned char>(INKCODEC_BMP_SIZE, 0x5A));
  }
}

// Failures the caller's arguments cause are the result alone.
TEST_F(InkcodecFailureLines, ArgumentFailuresWriteNothing) {
  std::vector<unsigned char> bmp(INKCODEC_BMP_SIZE);
  const unsigned char bitmap_start[8] = {'B', 'M', 0, 0, 0, 0, 0, 0};
  // Settings and bitmap are still good from SetUp, so only the arguments can cause these failures.
  // They cover lengths 0 and 7, data that starts like a bitmap, the indexes 00 and 100 on either
  // side of the 99 entries, text that is not base64, and null pointers.
  const std::vector<std::function<bool()>> calls = {
      [&] { return TORVA_SIGN_EXTRACT("83", container_.data(), 0, bmp.data()) == -1; },
      [&] { return TORVA_SIGN_EXTRACT("83", container_.data(), 7, bmp.data()) == -1; },
      [&] { return TORVA_SIGN_EXTRACT("83", bitmap_start, 8, bmp.data()) == -1; },
      [&] { return TORVA_SIGN_EXTRACT("00", container_.data(), 8, bmp.data()) == -1; },
      [&] { return TORVA_SIGN_EXTRACT("100", container_.data(), 8, bmp.data()) == -1; },
      [&] { return TORVA_SIGN_EXTRACT(nullptr, container_.data(), 8, bmp.data()) == -1; },
      [&] { return TORVA_ZANDO_EXTRACT(bmp.data(), "QU*D") == -1; },
      [&] { return TORVA_ZANDO_EXTRACT(nullptr, "") == -1; },
      [&] { return TORVA_KEPA_MAKE(nullptr, "") == -1; },
      [&] { return TORVA_PRYNE_MAKE2(nullptr, nullptr) == -1; },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Capture starts anew for each call, so any output is charged to the call that wrote it.
    CaptureStderr();
    EXPECT_TRUE(calls[i]()) << "call " << i;
    EXPECT_EQ(GetCapturedStderr(), "") << "call " << i;
  }
}

}  // namespace
