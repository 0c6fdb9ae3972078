// A failing random source must fail the key exchange, never weaken the key;
// a key frame draws its digits and its generator seed in one call, with a
// second only for digits when too few bytes of the first make one. This
// program is linked with getrandom wrapped (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/random.h>

#include "authlink.h"
#include "tests/support/approval_harness.h"

extern "C" ssize_t __real_getrandom(void* buffer, std::size_t length, unsigned flags);

namespace {
std::atomic<bool> g_random_fails{false};
std::atomic<int> g_random_calls{0};
// When set, the first 32 bytes of every draw are replaced by the next of
// these two patterns in turn (then random bytes again).
std::atomic<int> g_scripted_draws{0};
const unsigned char kFewDigits[32] = {3,   14,  25,  36,  47,  58,  69,  70,  81,  92,  250,
                                      251, 252, 253, 254, 255, 250, 251, 252, 253, 254, 255,
                                      250, 251, 252, 253, 254, 255, 250, 251, 252, 253};
const unsigned char kMoreDigits[32] = {255, 105, 116, 250, 127, 138, 149, 240, 9, 9, 9,
                                       9,   9,   9,   9,   9,   9,   9,   9,   9, 9, 9,
                                       9,   9,   9,   9,   9,   9,   9,   9,   9, 9};
}  // namespace

extern "C" ssize_t __wrap_getrandom(void* buffer, std::size_t length, unsigned flags) {
  ++g_random_calls;
  if (g_random_fails) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = __real_getrandom(buffer, length, flags);
  const int scripted = g_scripted_draws;
  if (scripted > 0 && got >= 32) {
    std::memcpy(buffer, scripted == 2 ? kFewDigits : kMoreDigits, 32);
    g_scripted_draws = scripted - 1;
  }
  return got;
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
  ASSERT_TRUE(server_->WaitForRecords(2, 60000));
  EXPECT_FALSE(server_->Records()[1].key_ok);
}

TEST_F(ApprovalTest, OneDrawMakesTheKeyAndASecondOnlyWhenTooFewBytesMakeDigits) {
  ASSERT_EQ(Request(2, "0004TEST"), 16);  // the settings read first
  g_random_calls = 0;
  ASSERT_EQ(Request(2, "0004TEST"), 16);
  EXPECT_EQ(g_random_calls, 1);

  // Ten of the first 32 bytes are below 250; the second batch gives the
  // other six, each byte's last decimal digit, bytes of 250 and more skipped.
  g_random_calls = 0;
  g_scripted_draws = 2;
  ASSERT_EQ(Request(2, "0004TEST"), 16);
  EXPECT_EQ(g_random_calls, 2);
  ASSERT_TRUE(server_->WaitForRecords(3, 60000));
  EXPECT_EQ(server_->Records()[2].key_text, "3456789012" "567890");
}

}  // namespace
}  // namespace authlink_test
