// Sealing and unsealing against OpenSSL's SEED-CBC, and the cipher failure
// lines on stderr.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authlink/client/sealed_frame.h"
#include "authlink/client/transport.h"
#include "authlink/protocol/control_bytes.h"
#include "tools/authlink-sim/sim_server.h"

namespace authlink {
namespace {

const char kKey[] = "3141592653589793";

std::string Pattern(int length) {
  std::string bytes(length, '\0');
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

std::string Seal(const std::string& plain) {
  std::vector<unsigned char> out(kMessageBufferSize, 0);
  int length = -1;
  EXPECT_EQ(SealBytes(kKey, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()), out.data(), kMessageBufferSize, &length),
            1);
  return std::string(reinterpret_cast<char*>(out.data()), length);
}

TEST(SealBytes, MatchesOpenSslSeedCbcAcrossPieceBoundaries) {
  for (int length : {0, 1, 15, 16, 17, 1023, 1024, 1025, 2031}) {
    std::string plain = Pattern(length);
    std::string expected;
    ASSERT_TRUE(authlink_sim::SeedCbc(true, kKey, plain, true, &expected));
    std::string sealed = Seal(plain);
    EXPECT_EQ(sealed.size(), static_cast<std::size_t>((length / 16 + 1) * 16)) << length;
    EXPECT_EQ(sealed, expected) << length;
  }
}

TEST(UnsealBytes, RecoversOpenSslCiphertextAndWritesNothingAfterIt) {
  for (int length : {0, 40, 1024, 2032}) {
    std::string plain = Pattern(length);
    std::string sealed;
    ASSERT_TRUE(authlink_sim::SeedCbc(true, kKey, plain, true, &sealed));
    if (sealed.size() > kMessageBufferSize - 1) continue;
    std::vector<unsigned char> out(kMessageBufferSize, 0);
    int out_length = -1;
    ASSERT_EQ(UnsealBytes(kKey, reinterpret_cast<const unsigned char*>(sealed.data()),
                          static_cast<int>(sealed.size()), out.data(), kMessageBufferSize,
                          &out_length),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), out_length), plain);
    for (std::size_t i = out_length; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

TEST(UnsealBytes, BadBodiesFailWithTheFinalLine) {
  std::string good;
  ASSERT_TRUE(authlink_sim::SeedCbc(true, kKey, Pattern(40), true, &good));
  std::string unpadded;
  ASSERT_TRUE(authlink_sim::SeedCbc(true, kKey, Pattern(32) + std::string(16, '\x11'), false,
                                    &unpadded));
  for (const std::string& body : {good.substr(0, 47), good + "x", unpadded}) {
    std::vector<unsigned char> out(kMessageBufferSize, 0);
    int out_length = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(UnsealBytes(kKey, reinterpret_cast<const unsigned char*>(body.data()),
                          static_cast<int>(body.size()), out.data(), kMessageBufferSize,
                          &out_length),
              0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR : SEED_DecFinal() error!!\n");
  }
}

TEST(SealBytes, RefusesOutputThatWouldNotFit) {
  std::string plain = Pattern(32);
  std::vector<unsigned char> out(64, 0xEE);
  int length = 0;
  EXPECT_EQ(SealBytes(kKey, reinterpret_cast<const unsigned char*>(plain.data()), 32, out.data(),
                      47, &length),
            0);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(SealBytes(kKey, reinterpret_cast<const unsigned char*>(plain.data()), 32, out.data(),
                      48, &length),
            1);
  EXPECT_EQ(length, 48);
}

TEST(SealFrame, MarkAndMessageSealAsOnePlaintextIntoTheFrame) {
  SessionKey key{};
  std::memcpy(key.text, kKey, 16);
  const unsigned char mark = '2';
  for (int length : {0, 15, 1023, kMaxSealedPlaintext - 1}) {
    std::string message = Pattern(length);
    Frame frame;
    ASSERT_EQ(SealFrame(&frame, &key, &mark, 1,
                        reinterpret_cast<const unsigned char*>(message.data()), length),
              1)
        << length;
    std::string expected;
    ASSERT_TRUE(authlink_sim::SeedCbc(true, kKey, "2" + message, true, &expected));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06zu", expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.bytes), 6 + frame.body_length),
              digits + expected)
        << length;
  }
}

TEST(SealFrame, RefusesPlaintextBeyondTheFrameBuffer) {
  SessionKey key{};
  std::string plain = Pattern(kMaxSealedPlaintext + 1);
  Frame frame;
  frame.body_length = 7;
  const unsigned char mark = '2';
  EXPECT_EQ(SealFrame(&frame, &key, &mark, 1, reinterpret_cast<const unsigned char*>(plain.data()),
                      kMaxSealedPlaintext),
            0);
  EXPECT_EQ(frame.body_length, 7);
  EXPECT_EQ(SealFrame(&frame, &key, nullptr, 0, reinterpret_cast<const unsigned char*>(plain.data()),
                      kMaxSealedPlaintext + 1),
            0);
}

}  // namespace
}  // namespace authlink
