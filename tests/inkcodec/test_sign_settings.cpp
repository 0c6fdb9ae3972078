/*
 * Checks how a settings file becomes a working key, how a key index is parsed and how the bitmap
 * path is built. Several tests edit one line of a known good text with Replace, write it and call
 * Load, which captures stderr and verifies that a failure leaves the key bytes alone. KeyIs then
 * judges a loaded key by what it encrypts. Writing a file leaves Text() unchanged, so each edit
 * starts from the good text, and the expected messages quote line numbers in it.
 */
#include "inkcodec/sign_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/secure_wipe.h"
#include "inkcodec/sign_cipher.h"
#include "tests/support/ink_test_settings.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(ParseKeyIndex, ConvertsLikeAtoiAndKeeps1To99) {
  // The result is the leading number when it lies in 1 to 99, and 0 otherwise. The row of nines
  // exceeds 64 bits, where unchecked accumulation could wrap into range; the long zero-padded 83
  // shows that the digit count alone must not reject.
  const std::pair<const char*, int> cases[] = {
      {"83", 83},   {"083", 83},  {"  83", 83}, {"\t\n83", 83}, {"+83", 83}, {"83xyz", 83},
      {"8 3", 8},   {"01", 1},    {"1", 1},     {"99", 99},     {"0", 0},    {"100", 0},
      {"", 0},      {"ab", 0},    {"-83", 0},   {"- 83", 0},    {"x83", 0},
      {"99999999999999999999", 0},  // no overflow into range
      {"00000000000000000000083", 83},
  };
  for (const auto& c : cases) EXPECT_EQ(inkcodec::ParseKeyIndex(c.first), c.second) << c.first;
}

constexpr unsigned char kUntouched = 0x77;

// Every settings case goes through the exports' path: the working key of the
// kept reading. The files here are fresh, so every call reads them again.
class SignSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { shared::SecureWipe(&key_, sizeof key_); }
  // Loads entry index; returns the result and what went to stderr. A failed
  // load must leave the key as it was.
  bool Load(int index, std::string* err) {
    // Refilled for each call, since an earlier load in the same test may have left a real key
    // here.
    std::memset(&key_, kUntouched, sizeof key_);
    CaptureStderr();
    bool ok = inkcodec::LoadWorkingKey(index, &key_);
    *err = GetCapturedStderr();
    if (!ok) {
      EXPECT_TRUE(Untouched()) << "key written on failure";
    }
    return ok;
  }
  bool Untouched() const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key_);
    for (std::size_t i = 0; i < sizeof key_; ++i) {
      if (bytes[i] != kUntouched) return false;
    }
    return true;
  }
  // Whether the loaded key encrypts as OpenSSL's DES does under `working`.
  bool KeyIs(const inkcodec_test::Key& working) const {
    // Exactly one block, so no padding enters the comparison. Ciphertext is compared because key_
    // holds a key schedule, not the eight key bytes.
    const std::vector<unsigned char> block = {'s', 'e', 't', 't', 'i', 'n', 'g', 's'};
    unsigned char ours[8];
    int length = 0;
    inkcodec::SignEncrypt(key_, block.data(), 8, ours, &length);
    return length == 8 &&
           std::vector<unsigned char>(ours, ours + 8) == inkcodec_test::OpenSslDesEcb(working, block, true);
  }
  // Text() with line `from` (1-based) replaced by `to` ("" drops it).
  std::string Replace(int line, const std::string& to) {
    // Each line must end in '\n': a last line without one would set pos to npos + 1, which is 0,
    // and the loop would start over. Dropping a line moves the later ones up by one.
    std::string text = settings_.Text(), out;
    std::size_t pos = 0;
    for (int n = 1; pos < text.size(); ++n) {
      std::size_t end = text.find('\n', pos);
      std::string l = text.substr(pos, end - pos);
      if (n == line) {
        if (!to.empty()) out += to + "\n";
      } else {
        out += l + "\n";
      }
      pos = end + 1;
    }
    return out;
  }
  inkcodec_test::TestSettings settings_;
  inkcodec::WorkingKey key_;
};

// Line 1 is a comment, line 2 the master key, line 2 + n entry n.
constexpr int kMasterLine = 2;
int EntryLine(int n) { return 2 + n; }

TEST_F(SignSettingsTest, GoodFileGivesEachEntryUnwrappedWithTheMasterKey) {
  std::string err;
  for (int index : {1, 42, 83, 99}) {
    ASSERT_TRUE(Load(index, &err)) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(KeyIs(settings_.WorkingKey(index))) << index;
    EXPECT_FALSE(KeyIs(settings_.WrappedKey(index))) << index << ": the entry used as it stands";
  }
  EXPECT_FALSE(Load(0, &err));
  EXPECT_FALSE(Load(100, &err));
  EXPECT_EQ(err, "") << "an invalid index is no settings problem";
}

TEST_F(SignSettingsTest, LowerCaseDigitsAndSpacingAreAccepted) {
  std::string lower = settings_.WrappedHex(83);
  for (char& c : lower) c = static_cast<char>(tolower(c));
  std::string master = settings_.MasterHex();
  for (char& c : master) c = static_cast<char>(tolower(c));
  // Tabs and spaces may surround the name, and the value may end in spaces and a carriage return,
  // as in a file with CRLF line ends.
  std::string text = Replace(EntryLine(83), "\t sign_key_83\t=   " + lower + "  \r");
  settings_.Write(text + "\n# trailing comment\n");
  std::string err;
  ASSERT_TRUE(Load(83, &err)) << err;
  EXPECT_TRUE(KeyIs(settings_.WorkingKey(83)));
  settings_.Write(Replace(kMasterLine, "sign_master_key=" + master));
  ASSERT_TRUE(Load(83, &err)) << err;
  EXPECT_TRUE(KeyIs(settings_.WorkingKey(83)));
}

struct BadCase {
  const char* name;
  int line;                 // line to replace in Text()
  std::string replacement;  // "" removes it
  int index;                // entry asked for
  int reported_line;        // 0: no line in the message
  const char* problem;
};

TEST_F(SignSettingsTest, ProblemsFailWithOneLineNamingFileLineAndProblem) {
  const std::string v = settings_.WrappedHex(5);
  const BadCase cases[] = {
      {"absent entry", EntryLine(7), "", 7, 0, "sign_key_07 is missing"},
      {"absent master", kMasterLine, "", 1, 0, "sign_master_key is missing"},
      {"15 digits", EntryLine(7), "sign_key_07 = " + v.substr(1), 7, EntryLine(7),
       "sign_key_07 is not 16 hexadecimal digits"},
      {"17 digits", EntryLine(7), "sign_key_07 = " + v + "0", 7, EntryLine(7),
       "sign_key_07 is not 16 hexadecimal digits"},
      {"non-hex digit", EntryLine(7), "sign_key_07 = " + v.substr(1) + "G", 7, EntryLine(7),
       "sign_key_07 is not 16 hexadecimal digits"},
      {"inner space", EntryLine(7), "sign_key_07 = " + v.substr(0, 8) + " " + v.substr(8), 7,
       EntryLine(7), "sign_key_07 is not 16 hexadecimal digits"},
      {"malformed master", kMasterLine, "sign_master_key = 12345", 7, kMasterLine,
       "sign_master_key is not 16 hexadecimal digits"},
      {"malformed line", EntryLine(50), "sign_key_50 " + v, 7, EntryLine(50),
       "malformed line"},
      {"unknown name", EntryLine(50), "sign_key_5 = " + v, 7, EntryLine(50),
       "unknown setting name \"sign_key_5\""},
      {"entry 00", EntryLine(50), "sign_key_00 = " + v, 7, EntryLine(50),
       "unknown setting name \"sign_key_00\""},
      {"duplicate", EntryLine(50), "sign_key_49 = " + v, 7, EntryLine(50),
       "sign_key_49 is set twice (first on line 51)"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.Write(Replace(c.line, c.replacement));
    std::string err;
    EXPECT_FALSE(Load(c.index, &err));
    std::string want = "inkcodec: settings file \"" + settings_.Path() + "\"" +
                       (c.reported_line ? ", line " + std::to_string(c.reported_line) : "") +
                       ": " + c.problem;
    EXPECT_EQ(err.substr(0, want.size()), want) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line only";
    EXPECT_EQ(err.find(v.substr(0, 12)), std::string::npos) << "key value in the message";
    EXPECT_EQ(err.find(settings_.MasterHex().substr(0, 12)), std::string::npos);
  }
}

TEST_F(SignSettingsTest, AnAbsentOrBadEntryFailsOnlyItsOwnIndex) {
  // The line is well formed and its name known, so the bad value counts only when entry 7 is asked
  // for. A malformed line or unknown name fails other entries too.
  settings_.Write(Replace(EntryLine(7), "sign_key_07 = nothex"));
  std::string err;
  EXPECT_FALSE(Load(7, &err));
  EXPECT_TRUE(Load(8, &err)) << err;
  EXPECT_TRUE(KeyIs(settings_.WorkingKey(8)));
  settings_.Write(Replace(EntryLine(7), ""));
  EXPECT_FALSE(Load(7, &err));
  EXPECT_TRUE(Load(83, &err)) << err;
}

TEST_F(SignSettingsTest, MissingFileAndDefaultName) {
  setenv("INKCODEC_CONFIG", (settings_.Dir() + "/absent.conf").c_str(), 1);
  std::string err;
  EXPECT_FALSE(Load(83, &err));
  EXPECT_EQ(err, "inkcodec: settings file \"" + settings_.Dir() + "/absent.conf\": cannot be opened\n");

  // Unset: "inkcodec.conf" in the current directory.
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The default name is relative, so it follows the process's current directory. Only non-fatal
  // checks stand between the two chdir calls, so a failed load still leads back to the old
  // directory.
  ASSERT_EQ(chdir(settings_.Dir().c_str()), 0);
  unsetenv("INKCODEC_CONFIG");
  EXPECT_TRUE(Load(83, &err)) << err;
  EXPECT_TRUE(KeyIs(settings_.WorkingKey(83)));
  ASSERT_EQ(chdir(old_cwd), 0);
  // The old directory must hold no inkcodec.conf of its own. The same call now fails, so the
  // earlier success is not reused.
  EXPECT_FALSE(Load(83, &err));
  EXPECT_EQ(err, "inkcodec: settings file \"inkcodec.conf\": cannot be opened\n");
}

TEST_F(SignSettingsTest, AnotherFileIsReadByTheNextCall) {
  std::string err;
  ASSERT_TRUE(Load(83, &err));
  // A codec that took the path from the environment only once would still load the first object's
  // key here.
  inkcodec_test::TestSettings other;  // new keys, and INKCODEC_CONFIG now points at them
  ASSERT_TRUE(Load(83, &err));
  EXPECT_TRUE(KeyIs(other.WorkingKey(83)));
}

TEST_F(SignSettingsTest, BitmapPathFromSignBmpDir) {
  char path[1024];
  ASSERT_TRUE(inkcodec::LoadWorkingKeyAndBitmapPath(83, &key_, path, sizeof path));
  EXPECT_STREQ(path, "sign.bmp");
  EXPECT_TRUE(KeyIs(settings_.WorkingKey(83)));
  // Both spellings must give the same path: a slash is added only where the directory lacks one.
  for (const std::string& dir : {std::string("some/dir"), std::string("some/dir/")}) {
    settings_.Write(settings_.Text() + "sign_bmp_dir = " + dir + "\n");
    ASSERT_TRUE(inkcodec::LoadWorkingKeyAndBitmapPath(83, &key_, path, sizeof path));
    EXPECT_STREQ(path, "some/dir/sign.bmp");
  }
  settings_.Write(settings_.Text() + "sign_bmp_dir =\n");
  CaptureStderr();
  EXPECT_FALSE(inkcodec::LoadWorkingKeyAndBitmapPath(83, &key_, path, sizeof path));
  EXPECT_EQ(GetCapturedStderr(), "inkcodec: settings file \"" + settings_.Path() + "\", line 102: sign_bmp_dir is empty\n");
  settings_.Write(settings_.Text() + "sign_bmp_dir = " + std::string(55, 'd') + "\n");
  // One byte short is enough for a refusal; the path is not cut to fit.
  char small[64];  // 55 + "/" + "sign.bmp" + terminator is 65
  CaptureStderr();
  EXPECT_FALSE(inkcodec::LoadWorkingKeyAndBitmapPath(83, &key_, small, sizeof small));
  EXPECT_NE(GetCapturedStderr().find("sign_bmp_dir is too long"), std::string::npos);
}

}  // namespace
