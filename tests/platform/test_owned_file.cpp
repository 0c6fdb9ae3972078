// The owned files as the trace appends to them, through their interface alone, so that the
// same cases run against the POSIX and (under Wine) the Win32 calls: records
// land whole at the end whoever appends, a rename is told from the file
// still open, and a folder is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "authlink/platform/owned_file.h"

namespace authlink {
namespace {

namespace fs = std::filesystem;

bool Opens(const char* path, OwnedFile* file) {
  return OpenOwnedFile(path, FileUse::kAppend, file) == FileOpen::kOpened;
}

class OwnedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("owned_file_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder_);
    path_ = (folder_ / "a.trace").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(OwnedFileTest, AppendsAtTheEndAndTellsARenameFromTheOpenFile) {
  OwnedFile file = kClosedFile;
  ASSERT_TRUE(Opens(path_.c_str(), &file));
  ASSERT_TRUE(AppendFileBytes(file, "one\n", 4));
  OwnedFile second = kClosedFile;
  ASSERT_TRUE(Opens(path_.c_str(), &second));
  ASSERT_TRUE(AppendFileBytes(second, "two\n", 4));
  ASSERT_TRUE(AppendFileBytes(file, "three\n", 6));
  long long size = 0;
  bool same = false;
  ASSERT_TRUE(ExamineFile(path_.c_str(), file, &size, &same));
  EXPECT_EQ(size, 14);
  EXPECT_TRUE(same);
  EXPECT_EQ(Read(path_), "one\ntwo\nthree\n");

  // Renamed away while open, over an older file of the same name.
  const std::string rotated = path_ + ".1";
  std::ofstream(rotated) << "older\n";
  ASSERT_EQ(LockOwnedFile(file, true, 2000), FileLock::kHeld);
  ASSERT_TRUE(RenameOwnedFile(path_.c_str(), rotated.c_str()));
  UnlockOwnedFile(file);
  EXPECT_FALSE(ExamineFile(path_.c_str(), file, &size, &same));
  OwnedFile fresh = kClosedFile;
  ASSERT_TRUE(Opens(path_.c_str(), &fresh));
  ASSERT_TRUE(ExamineFile(path_.c_str(), file, &size, &same));
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(same);
  ASSERT_TRUE(ExamineFile(path_.c_str(), fresh, &size, &same));
  EXPECT_TRUE(same);
  ASSERT_TRUE(AppendFileBytes(file, "late\n", 5));  // still goes to the renamed file
  ASSERT_TRUE(AppendFileBytes(fresh, "new\n", 4));
  CloseOwnedFile(&file);
  CloseOwnedFile(&second);
  CloseOwnedFile(&fresh);
  CloseOwnedFile(&fresh);  // closing twice does nothing
  EXPECT_EQ(file.handle, kNoOwnedFile);
  EXPECT_EQ(Read(rotated), "one\ntwo\nthree\nlate\n");
  EXPECT_EQ(Read(path_), "new\n");
}

TEST_F(OwnedFileTest, RecordsFromSeveralHandlesAtOnceStayWhole) {
  constexpr int kWriters = 4, kRecords = 300;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      OwnedFile file = kClosedFile;
      ASSERT_TRUE(Opens(path_.c_str(), &file));
      // Records of different lengths: writer w's are w + 1 times as long.
      const std::string record = std::string(static_cast<std::size_t>(100 * (w + 1)),
                                             static_cast<char>('a' + w)) + "\n";
      for (int i = 0; i < kRecords; ++i) {
        ASSERT_TRUE(AppendFileBytes(file, record.data(), static_cast<int>(record.size())));
      }
      CloseOwnedFile(&file);
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::string text = Read(path_);
  int counts[kWriters] = {};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string record = text.substr(at, end - at);
    const int w = record[0] - 'a';
    ASSERT_TRUE(w >= 0 && w < kWriters) << record.substr(0, 20);
    ASSERT_EQ(record, std::string(static_cast<std::size_t>(100 * (w + 1)), record[0]));
    ++counts[w];
    at = end + 1;
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(counts[w], kRecords);
}

TEST_F(OwnedFileTest, RefusesAFolderAndAMissingOne) {
  OwnedFile file = kClosedFile;
  EXPECT_FALSE(Opens(folder_.string().c_str(), &file));
  EXPECT_FALSE(Opens((folder_ / "missing" / "a.trace").string().c_str(), &file));
  EXPECT_EQ(file.handle, kNoOwnedFile);
}

}  // namespace
}  // namespace authlink
