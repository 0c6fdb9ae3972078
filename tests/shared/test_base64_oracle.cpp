// The shared base64 decoder against OpenSSL's encoder and decoder, and with
// its text ending right before an unreadable page.
#include "shared/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/guarded_bytes.h"

namespace {

using shared::Base64Rules;
using test_support::GuardedBytes;

// Encodes random bytes with OpenSSL, then requires DecodeBase64 to return the same bytes under
// both rule sets, with exactly the room needed and with one byte less. A second test puts short
// texts against the end of readable memory, where reading too far faults.
std::string OpenSslEncode(const std::vector<unsigned char>& data) {
  // EVP_EncodeBlock writes four characters per started group of three and a closing zero, which
  // its return value does not count.
  std::vector<unsigned char> text(4 * (data.size() / 3 + 1) + 1);
  const int n = EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
  return std::string(text.begin(), text.begin() + n);
}

TEST(DecodeBase64Oracle, DecodesWhatOpenSslEncodesAsOpenSslDecodesIt) {
  // Covers each length up to 64, then steps by 61. As 61 % 3 is 1, the long lengths keep cycling
  // through no, one and two pads.
  for (std::size_t length = 0; length <= 3072; length += length < 64 ? 1 : 61) {
    std::vector<unsigned char> data(length);
    if (length > 0) {
      ASSERT_EQ(RAND_bytes(data.data(), static_cast<int>(length)), 1);
    }
    const std::string text = OpenSslEncode(data);

    // EVP_DecodeBlock yields whole groups, the padding's bytes as zeros.
    std::vector<unsigned char> theirs(text.size() / 4 * 3 + 3);
    const int their_length = EVP_DecodeBlock(theirs.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size()));
    // Rounded up to whole groups, 4 bytes come back as 6, so only the first data.size() bytes are
    // comparable.
    ASSERT_EQ(their_length, static_cast<int>((length + 2) / 3 * 3));
    ASSERT_TRUE(std::equal(data.begin(), data.end(), theirs.begin()));

    const bool padded = length % 3 != 0;
    for (Base64Rules rules : {Base64Rules::kContainer, Base64Rules::kText}) {
      // Padded text needs one spare byte under kContainer: 4 bytes of data take room 5 there and 4
      // under kText. The extra 0xEE byte in ours catches a write beyond the room.
      const int room = static_cast<int>(length) + (rules == Base64Rules::kContainer && padded);
      std::vector<unsigned char> ours(static_cast<std::size_t>(room) + 1, 0xEE);
      ASSERT_EQ(shared::DecodeBase64(text.c_str(), ours.data(), room, rules),
                static_cast<int>(length))
          << length;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), ours.begin())) << length;
      EXPECT_EQ(ours[static_cast<std::size_t>(room)], 0xEE) << length;
      // Empty text succeeds even with room -1, since nothing has to be stored.
      EXPECT_EQ(shared::DecodeBase64(text.c_str(), ours.data(), room - 1, rules), length ? -1 : 0)
          << length;
    }
  }
}

TEST(DecodeBase64Oracle, ReadsNothingPastTheTerminator) {
  const char* texts[] = {"", "Q", "QU", "QUJ", "QUJD", "QUJDQ", "QQ=", "QQ==", "QQ= ",
                         "QUI=", "QUJD ", "QUJD\n", "QUJDQUJDQUJDQU"};
  for (const char* t : texts) {
    // The terminator is the last readable byte.
    const GuardedBytes guarded(t, std::strlen(t) + 1);
    const auto* text = reinterpret_cast<const char*>(guarded.data());
    unsigned char out[32];
    for (Base64Rules rules : {Base64Rules::kContainer, Base64Rules::kText}) {
      // The result is ignored because some texts are malformed; the test fails only if a read
      // crosses into the guarded page.
      shared::DecodeBase64(text, out, sizeof out, rules);
    }
  }
}

}  // namespace
