#include "shared/settings_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A settings file in a fresh temporary folder, removed at the end.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "settings_XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir.data();
    path_ = dir_ + "/test.conf";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  struct Seen {
    std::vector<std::string> entries;  // "name|value|line"
    std::string refuse;                // a name the handler refuses
  };
  static bool Collect(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
    Seen* seen = static_cast<Seen*>(context);
    if (seen->refuse == entry.name) {
      shared::SetSettingsProblem(error, entry.line, "%s is refused", entry.name);
      return false;
    }
    seen->entries.push_back(std::string(entry.name) + "|" + entry.value + "|" +
                            std::to_string(entry.line));
    return true;
  }
  bool Read(Seen* seen) { return shared::ReadSettingsFile(path_.c_str(), &Collect, seen, &error_); }
  std::string Message() {
    char text[2048];
    shared::FormatSettingsError(error_, text, sizeof text);
    return text;
  }

  std::string dir_, path_;
  shared::SettingsError error_;
};

TEST_F(SettingsFileTest, TrimsAndSkipsCommentsAndBlankLines) {
  Write("# comment\n\n   \t\n  alpha =  one two \t\r\nbeta=2\n  # indented comment\n"
        "gamma =\n delta.x-y_z = a = b # c\nlast = no newline");
  Seen seen;
  ASSERT_TRUE(Read(&seen)) << Message();
  std::vector<std::string> want = {"alpha|one two|4", "beta|2|5", "gamma||7",
                                   "delta.x-y_z|a = b # c|8", "last|no newline|9"};
  EXPECT_EQ(seen.entries, want);
}

TEST_F(SettingsFileTest, MalformedLinesNameFileLineAndProblem) {
  struct Case {
    std::string text;
    int line;
    const char* problem_part;
  };
  const Case cases[] = {
      {"a = 1\nno equals sign\n", 2, "expected name = value"},
      {"= value\n", 1, "empty or invalid name"},
      {"bad name = 1\n", 1, "expected name = value"},
      {"na$me = 1\n", 1, "expected name = value"},
      {"a = 1\nb = x" + std::string(1, '\0') + "y\n", 2, "zero byte"},
      {"a = " + std::string(1020, 'x') + "\n", 1, "longer than 1023"},
      {"\n\nsecret = " + std::string(5000, 'k'), 3, "longer than 1023"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    Seen seen;
    EXPECT_FALSE(Read(&seen));
    EXPECT_EQ(error_.line, c.line) << c.text.substr(0, 40);
    EXPECT_NE(std::string(error_.problem).find(c.problem_part), std::string::npos)
        << error_.problem;
    std::string message = Message();
    EXPECT_NE(message.find(path_), std::string::npos) << message;
    EXPECT_NE(message.find("line " + std::to_string(c.line)), std::string::npos) << message;
    EXPECT_EQ(message.find("kkkk"), std::string::npos) << "value leaked into the message";
  }
}

TEST_F(SettingsFileTest, LongestLineIsAccepted) {
  std::string value(1023 - 4, 'v');  // "a = " + value is exactly 1023 bytes
  for (const char* end : {"\n", "\r\n", ""}) {
    Write("a = " + value + end);
    Seen seen;
    ASSERT_TRUE(Read(&seen)) << Message();
    ASSERT_EQ(seen.entries.size(), 1u);
    EXPECT_EQ(seen.entries[0], "a|" + value + "|1");
  }
  Write("a = " + value + "v\n");
  Seen seen;
  EXPECT_FALSE(Read(&seen));
}

// The file is read in blocks (of 1024 bytes, so one falls at byte 4096):
// lines, line ends and the limit hold wherever a block boundary falls.
TEST_F(SettingsFileTest, LinesAcrossReadBlocks) {
  // Three longest lines (1025 bytes with "\r\n"), then a line whose end falls
  // on every position around byte 4096, then a longest line.
  const std::string filler = "f = " + std::string(1023 - 4, 'x') + "\r\n";
  const std::string longest = "b = " + std::string(1023 - 4, 'y');
  for (int n = 1005; n <= 1019; ++n) {
    const std::string around = "a = " + std::string(static_cast<std::size_t>(n), 'z');
    Write(filler + filler + filler + around + "\r\n" + longest + "\r\nc = 3");
    Seen seen;
    ASSERT_TRUE(Read(&seen)) << n << ": " << Message();
    ASSERT_EQ(seen.entries.size(), 6u) << n;
    EXPECT_EQ(seen.entries[3], "a|" + around.substr(4) + "|4") << n;
    EXPECT_EQ(seen.entries[4], "b|" + longest.substr(4) + "|5") << n;
    EXPECT_EQ(seen.entries[5], "c|3|6") << n;
  }
  std::string many;
  for (int i = 1; i <= 400; ++i) many += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  Write(many + "bad line\n");
  Seen seen;
  EXPECT_FALSE(Read(&seen));
  EXPECT_EQ(seen.entries.size(), 400u);
  EXPECT_EQ(seen.entries.back(), "k400|400|400");
  EXPECT_EQ(error_.line, 401);
}

// A UTF-8 byte-order mark is skipped at the start of the file only; it does
// not count towards the first line's limit.
TEST_F(SettingsFileTest, ByteOrderMarkAtTheStart) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string longest = "a = " + std::string(1023 - 4, 'v');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } accepted[] = {
      {"before a setting", bom + "a = 1\nb = 2\n", {"a|1|1", "b|2|2"}},
      {"before a comment", bom + "# c\r\nb = 2", {"b|2|2"}},
      {"alone", bom, {}},
      {"before the longest line", bom + longest + "\n", {"a|" + longest.substr(4) + "|1"}},
      {"before the longest line and its CR LF", bom + longest + "\r\n",
       {"a|" + longest.substr(4) + "|1"}},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    Write(c.text);
    Seen seen;
    ASSERT_TRUE(Read(&seen)) << Message();
    EXPECT_EQ(seen.entries, c.want);
  }
  Write("a = 1\n" + bom + "b = 2\n");
  Seen seen;
  EXPECT_FALSE(Read(&seen));
  EXPECT_EQ(Message(),
            "settings file \"" + path_ + "\", line 2: malformed line (expected name = value)");
  Write(bom + bom + "a = 1\n");
  EXPECT_FALSE(Read(&seen));
  EXPECT_EQ(error_.line, 1);
  Write(bom.substr(0, 2) + "a = 1\n");  // a mark begun, not whole: text of the line
  EXPECT_FALSE(Read(&seen));
  EXPECT_EQ(error_.line, 1);
}

TEST(SettingProblems, BothLibrariesWordThemAlike) {
  shared::SettingsError error;
  shared::ResetSettingsError(&error, "x.conf");
  const shared::SettingsEntry entry = {"name_1", "v", 7};
  int first_line = 0;
  EXPECT_TRUE(shared::TakeSettingOnce(entry, &first_line, &error));
  EXPECT_EQ(first_line, 7);
  const shared::SettingsEntry again = {"name_1", "w", 9};
  EXPECT_FALSE(shared::TakeSettingOnce(again, &first_line, &error));
  EXPECT_EQ(first_line, 7);
  char text[256];
  shared::FormatSettingsError(error, text, sizeof text);
  EXPECT_STREQ(text, "settings file \"x.conf\", line 9: name_1 is set twice (first on line 7)");
  EXPECT_FALSE(shared::RefuseUnknownSetting(entry, &error));
  shared::FormatSettingsError(error, text, sizeof text);
  EXPECT_STREQ(text, "settings file \"x.conf\", line 7: unknown setting name \"name_1\"");
  shared::SetSettingMissing(&error, "name_2");
  shared::FormatSettingsError(error, text, sizeof text);
  EXPECT_STREQ(text, "settings file \"x.conf\": name_2 is missing");
  shared::SetSettingEmpty(&error, 3, "name_3");
  shared::FormatSettingsError(error, text, sizeof text);
  EXPECT_STREQ(text, "settings file \"x.conf\", line 3: name_3 is empty");
}

TEST(SettingProblems, TextSettingsAreSetOnceAndNotEmpty) {
  shared::SettingsError error;
  shared::ResetSettingsError(&error, "x.conf");
  char value[8] = "old";
  char text[256];
  int first_line = 0;
  EXPECT_FALSE(shared::TakeTextSetting({"file", "", 2}, &first_line, value, sizeof value, &error));
  shared::FormatSettingsError(error, text, sizeof text);
  EXPECT_STREQ(text, "settings file \"x.conf\", line 2: file is empty");
  EXPECT_STREQ(value, "old");
  first_line = 0;
  EXPECT_TRUE(shared::TakeTextSetting({"file", "a.pem", 4}, &first_line, value, sizeof value,
                                      &error));
  EXPECT_STREQ(value, "a.pem");
  EXPECT_FALSE(shared::TakeTextSetting({"file", "b.pem", 6}, &first_line, value, sizeof value,
                                       &error));
  shared::FormatSettingsError(error, text, sizeof text);
  EXPECT_STREQ(text, "settings file \"x.conf\", line 6: file is set twice (first on line 4)");
  EXPECT_STREQ(value, "a.pem");
}

TEST_F(SettingsFileTest, HandlerRefusalStopsTheReading) {
  Write("a = 1\nb = 2\nc = 3\n");
  Seen seen;
  seen.refuse = "b";
  EXPECT_FALSE(Read(&seen));
  EXPECT_EQ(seen.entries, std::vector<std::string>{"a|1|1"});
  EXPECT_EQ(error_.line, 2);
  EXPECT_EQ(Message(), "settings file \"" + path_ + "\", line 2: b is refused");
}

TEST_F(SettingsFileTest, MissingFileAndFolder) {
  Seen seen;
  EXPECT_FALSE(Read(&seen));
  EXPECT_EQ(error_.line, 0);
  EXPECT_EQ(Message(), "settings file \"" + path_ + "\": cannot be opened");
  // A folder opens on some systems but cannot be read: the system says why.
  EXPECT_FALSE(shared::ReadSettingsFile(dir_.c_str(), &Collect, &seen, &error_));
  EXPECT_TRUE(seen.entries.empty());
#if !defined(_WIN32)
  EXPECT_EQ(Message(),
            "settings file \"" + dir_ + "\", line 1: read error: " + std::strerror(EISDIR));
#endif
}

TEST(SettingsPath, EnvironmentOrDefault) {
  shared::SettingsError error;
  char path[shared::kSettingsPathCapacity];
  unsetenv("MIDDLEWARE_TEST_SETTINGS_PATH");
  ASSERT_TRUE(shared::ResolveSettingsPath("MIDDLEWARE_TEST_SETTINGS_PATH", "x.conf", path, sizeof path,
                                       &error));
  EXPECT_STREQ(path, "x.conf");
  setenv("MIDDLEWARE_TEST_SETTINGS_PATH", "", 1);  // empty counts as unset
  ASSERT_TRUE(shared::ResolveSettingsPath("MIDDLEWARE_TEST_SETTINGS_PATH", "x.conf", path, sizeof path,
                                       &error));
  EXPECT_STREQ(path, "x.conf");
  setenv("MIDDLEWARE_TEST_SETTINGS_PATH", "some/where.conf", 1);
  ASSERT_TRUE(shared::ResolveSettingsPath("MIDDLEWARE_TEST_SETTINGS_PATH", "x.conf", path, sizeof path,
                                       &error));
  EXPECT_STREQ(path, "some/where.conf");
  char small[8];
  EXPECT_FALSE(shared::ResolveSettingsPath("MIDDLEWARE_TEST_SETTINGS_PATH", "x.conf", small, sizeof small,
                                        &error));
  EXPECT_STREQ(small, "");
  unsetenv("MIDDLEWARE_TEST_SETTINGS_PATH");
}

}  // namespace
