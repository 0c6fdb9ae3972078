// A failing random source must fail the key exchange, never weaken the key.
// This program is linked with getrandom wrapped (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/random.h>

#include "authlink.h"
#include "tests/support/approval_harness.h"

extern "C" ssize_t __real_getrandom(void* buffer, std::size_t length, unsigned flags);

namespace {
std::atomic<bool> g_random_fails{false};
}

extern "C" ssize_t __wrap_getrandom(void* buffer, std::size_t length, unsigned flags) {
  if (g_random_fails) {
    errno = EIO;
    return -1;
  }
  return __real_getrandom(buffer, length, flags);
}

namespace authlink_test {
namespace {

TEST_F(ApprovalTest, FailingRandomSourceFailsTheKeyExchange) {
  ASSERT_EQ(Request(2, "0004TEST"), 16);
  g_random_fails = true;
  int result = Request(2, "0004TEST");
  g_random_fails = false;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), "LX");
  // The server saw a connection without a key frame.
  ASSERT_TRUE(server_->WaitForRecords(2, 5000));
  EXPECT_FALSE(server_->Records()[1].key_ok);
}

}  // namespace
}  // namespace authlink_test
