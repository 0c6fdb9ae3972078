// The shared base64 decoder against OpenSSL's encoder and decoder, and with
// its text ending right before an unreadable page.
#include "shared/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using shared::Base64Rules;

std::string OpenSslEncode(const std::vector<unsigned char>& data) {
  std::vector<unsigned char> text(4 * (data.size() / 3 + 1) + 1);
  const int n = EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
  return std::string(text.begin(), text.begin() + n);
}

TEST(DecodeBase64Oracle, DecodesWhatOpenSslEncodesAsOpenSslDecodesIt) {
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
    ASSERT_EQ(their_length, static_cast<int>((length + 2) / 3 * 3));
    ASSERT_TRUE(std::equal(data.begin(), data.end(), theirs.begin()));

    const bool padded = length % 3 != 0;
    for (Base64Rules rules : {Base64Rules::kContainer, Base64Rules::kText}) {
      const int room = static_cast<int>(length) + (rules == Base64Rules::kContainer && padded);
      std::vector<unsigned char> ours(static_cast<std::size_t>(room) + 1, 0xEE);
      ASSERT_EQ(shared::DecodeBase64(text.c_str(), ours.data(), room, rules),
                static_cast<int>(length))
          << length;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), ours.begin())) << length;
      EXPECT_EQ(ours[static_cast<std::size_t>(room)], 0xEE) << length;
      EXPECT_EQ(shared::DecodeBase64(text.c_str(), ours.data(), room - 1, rules), length ? -1 : 0)
          << length;
    }
  }
}

// A text whose terminator is the last readable byte: any read beyond it faults.
class GuardedText {
 public:
  explicit GuardedText(const std::string& text) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = ((text.size() + 1 + page_ - 1) / page_ + 1) * page_;
    void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    base_ = static_cast<char*>(base);
    EXPECT_EQ(mprotect(base_ + size_ - page_, page_, PROT_NONE), 0);
    text_ = base_ + size_ - page_ - text.size() - 1;
    std::memcpy(text_, text.c_str(), text.size() + 1);
  }
  ~GuardedText() { munmap(base_, size_); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const char* text() const { return text_; }

 private:
  std::size_t page_ = 0, size_ = 0;
  char* base_ = nullptr;
  char* text_ = nullptr;
};

TEST(DecodeBase64Oracle, ReadsNothingPastTheTerminator) {
  const char* texts[] = {"", "Q", "QU", "QUJ", "QUJD", "QUJDQ", "QQ=", "QQ==", "QQ= ",
                         "QUI=", "QUJD ", "QUJD\n", "QUJDQUJDQUJDQU"};
  for (const char* t : texts) {
    GuardedText guarded(t);
    unsigned char out[32];
    for (Base64Rules rules : {Base64Rules::kContainer, Base64Rules::kText}) {
      shared::DecodeBase64(guarded.text(), out, sizeof out, rules);
    }
  }
}

}  // namespace
