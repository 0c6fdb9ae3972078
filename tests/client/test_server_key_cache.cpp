// The server key is reused between transactions only while the files it came
// from are unchanged; a file changed at any time is read again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "authlink/client/server_key_cache.h"
#include "authlink/platform/file_stamp.h"
#include "tests/support/approval_harness.h"
#include "tests/support/file_times.h"

namespace {

using authlink_test::ApprovalTest;
using authlink_test::kMessage;
using test_support::Backdate;

class ServerKeyCacheTest : public ApprovalTest {
 protected:
  std::string Path(const char* name) const { return folder_->path() + "/" + name; }

  // One transaction; its stderr output.
  std::string RequestCapturingErrors(int* result) {
    ::testing::internal::CaptureStderr();
    *result = Request(2, kMessage);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(ServerKeyCacheTest, SettledKeyFileReplacedLaterIsReadAgain) {
  Backdate(Path("server.pem"), 60);
  Backdate(Path("authlink.conf"), 60);
  int result = 0;
  EXPECT_EQ(RequestCapturingErrors(&result), "");
  EXPECT_EQ(result, 48);  // loaded from settled files: remembered

  // Same folder, same names, older time than before: only the stamp differs.
  folder_->Write("server.pem", "not a key\n");
  Backdate(Path("server.pem"), 120);
  std::string errors = RequestCapturingErrors(&result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(errors.find("no BEGIN PUBLIC KEY"), std::string::npos) << errors;
  EXPECT_EQ(ReplyText(), "LX");

  folder_->Write("server.pem", authlink_sim::PublicKeyPemOf(authlink_test::TestPrivateKeyPem(), true));
  Backdate(Path("server.pem"), 90);
  EXPECT_EQ(RequestCapturingErrors(&result), "");
  EXPECT_EQ(result, 48);
}

TEST_F(ServerKeyCacheTest, SettledSettingsFileChangedLaterIsReadAgain) {
  Backdate(Path("server.pem"), 60);
  Backdate(Path("authlink.conf"), 60);
  int result = 0;
  RequestCapturingErrors(&result);
  EXPECT_EQ(result, 48);

  folder_->Write("authlink.conf", "server_public_key = absent.pem\n");
  Backdate(Path("authlink.conf"), 60);
  std::string errors = RequestCapturingErrors(&result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(errors.find("\"absent.pem\": cannot be opened"), std::string::npos) << errors;
}

// Overlapping loads, some filling the cache and some reading it, all get the
// one key (ThreadSanitizer checks the cache's lock in CI).
TEST_F(ServerKeyCacheTest, OverlappingLoadsAllGetTheKey) {
  Backdate(Path("server.pem"), 60);
  Backdate(Path("authlink.conf"), 60);
  const std::string conf = Path("authlink.conf");
  shared::SettingsError error;
  authlink::ServerKey first;
  ASSERT_TRUE(authlink::LoadServerKey(conf.c_str(), &first, &error));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Touching the settings now and then makes the next load read afresh.
        if (t == 0 && i % 50 == 0) Backdate(Path("authlink.conf"), 60 + i);
        authlink::ServerKey key;
        shared::SettingsError own;
        if (!authlink::LoadServerKey(conf.c_str(), &key, &own) ||
            std::memcmp(&key.prepared.key, &first.prepared.key, sizeof first.prepared.key) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(FileStamp, TellsVersionsApartAndWhetherTheFileHasSettled) {
  authlink_test::TempFolder folder;
  std::string path = folder.Write("key.pem", "first");
  authlink::FileStamp fresh, backdated, rewritten;
  ASSERT_TRUE(authlink::ReadFileStamp(path.c_str(), &fresh));
  EXPECT_FALSE(fresh.settled);
  EXPECT_EQ(fresh.size, 5);

  Backdate(path, 10);
  ASSERT_TRUE(authlink::ReadFileStamp(path.c_str(), &backdated));
  EXPECT_TRUE(backdated.settled);
  EXPECT_FALSE(authlink::SameFileStamp(fresh, backdated));

  folder.Write("key.pem", "other");  // same size, new content
  ASSERT_TRUE(authlink::ReadFileStamp(path.c_str(), &rewritten));
  EXPECT_FALSE(authlink::SameFileStamp(backdated, rewritten));

  authlink::FileStamp none;
  EXPECT_FALSE(authlink::ReadFileStamp((folder.path() + "/absent").c_str(), &none));
}

}  // namespace
