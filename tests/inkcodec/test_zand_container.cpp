#include "inkcodec/zand_container.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inkcodec.h"
#include "inkcodec/bitmap.h"
#include "tests/support/ink_test_settings.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

Bytes Random(std::size_t n) {
  Bytes v(n);
  if (n > 0) RAND_bytes(v.data(), static_cast<int>(n));
  return v;
}

// OpenSSL's base64 decoder, as the independent reader of the container text.
Bytes OpenSslBase64Decode(const std::string& text) {
  Bytes out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pads = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && pads < 2; --i) ++pads;
  out.resize(static_cast<std::size_t>(n) - pads);
  return out;
}

std::string OpenSslBase64Encode(const Bytes& data) {
  std::string out(data.size() / 3 * 4 + 8, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class ZandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Write(settings_.Text() + "sign_bmp_dir = " + settings_.Dir() + "\n");
    bmp_ = settings_.Dir() + "/sign.bmp";
  }
  void WriteSignFile(const Bytes& bytes) { inkcodec_test::WriteFileBytes(bmp_, bytes); }
  // The pixel area the maker must take from a file: bytes 62..1085, zero-filled.
  static Bytes PixelArea(const Bytes& file) {
    Bytes area(1024, 0);
    for (std::size_t i = 62; i < file.size() && i < 1086; ++i) area[i - 62] = file[i];
    return area;
  }
  std::string Make2() {
    std::vector<char> out(2000, '#');
    EXPECT_EQ(TORVA_PRYNE_MAKE2(nullptr, out.data()), 1);
    EXPECT_EQ(out[1372], '\0');
    EXPECT_EQ(out[1373], '#') << "copied more than the text and its terminator";
    return std::string(out.data());
  }

  inkcodec_test::TestSettings settings_;
  std::string bmp_;
};

TEST_F(ZandTest, FilesOfEverySizeGiveTheTaggedTextOfTheirEncryptedPixelArea) {
  for (std::size_t size : {std::size_t{0}, std::size_t{62}, std::size_t{61}, std::size_t{600}, std::size_t{1085}, std::size_t{1086},
                      std::size_t{2048}, std::size_t{5000}}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    const Bytes file = Random(size);
    WriteSignFile(file);
    const std::string text = Make2();
    ASSERT_EQ(text.size(), 1372u);
    EXPECT_EQ(text.substr(0, 4), "ZAND");
    EXPECT_EQ(text.substr(1370), "==");
    const Bytes cipher = OpenSslBase64Decode(text.substr(4));
    ASSERT_EQ(cipher.size(), 1024u);
    EXPECT_EQ(inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(83), cipher, false), PixelArea(file));

    // Round trip through the reader: the same pixels behind the standard header.
    Bytes bmp(1100, 0xC3);
    ASSERT_EQ(TORVA_ZANDO_EXTRACT(bmp.data(), text.c_str() + 4), 1086);
    EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.begin() + 1086), PixelArea(file));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1086], 0xC3);
  }
}

TEST_F(ZandTest, MakeReturnsOneAreaThatEachCallReplaces) {
  WriteSignFile(Random(1086));
  char* first = TORVA_PRYNE_MAKE();
  ASSERT_NE(first, nullptr);
  const std::string first_text = first;
  WriteSignFile(Random(1086));
  char* second = TORVA_PRYNE_MAKE();
  EXPECT_EQ(second, first);
  EXPECT_NE(std::string(second), first_text);
  EXPECT_EQ(std::string(second), Make2());
  EXPECT_EQ(std::strlen(second), 1372u);
}

TEST_F(ZandTest, Make2IgnoresItsFirstArgument) {
  WriteSignFile(Random(1086));
  const std::string want = Make2();
  char junk[] = "anything";
  for (const char* first : {static_cast<const char*>(nullptr), static_cast<const char*>(junk), "",
                            reinterpret_cast<const char*>(0x1)}) {
    std::vector<char> out(1400, '#');
    ASSERT_EQ(TORVA_PRYNE_MAKE2(first, out.data()), 1);
    EXPECT_EQ(std::string(out.data()), want);
  }
}

TEST_F(ZandTest, NoReadableFileFailsAndKeepsEverything) {
  WriteSignFile(Random(1086));
  const std::string before = TORVA_PRYNE_MAKE();
  std::remove(bmp_.c_str());
  std::vector<char> out(1400, '#');
  EXPECT_EQ(TORVA_PRYNE_MAKE(), nullptr);
  EXPECT_EQ(TORVA_PRYNE_MAKE2(nullptr, out.data()), -1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == '#'; }));
  // A folder named sign.bmp opens on Linux but cannot be read: also a failure.
  ASSERT_EQ(mkdir(bmp_.c_str(), 0700), 0);
  EXPECT_EQ(TORVA_PRYNE_MAKE2(nullptr, out.data()), -1);
  EXPECT_EQ(out[0], '#');
  rmdir(bmp_.c_str());
  // The area still holds the last good text.
  WriteSignFile(Random(10));
  char* area = TORVA_PRYNE_MAKE();
  ASSERT_NE(area, nullptr);
  EXPECT_NE(std::string(area), before);
}

TEST_F(ZandTest, SignFileIsOpenedInSignBmpDirOnly) {
  // Only the current directory has a sign.bmp: with sign_bmp_dir set, not found.
  std::string cwd_dir = inkcodec_test::MakeTempDir("inkcodec_cwd");
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(cwd_dir.c_str()), 0);
  inkcodec_test::WriteFileBytes("sign.bmp", Random(1086));
  EXPECT_EQ(TORVA_PRYNE_MAKE(), nullptr);
  // Without sign_bmp_dir the current directory's file is used.
  settings_.Write(settings_.Text());
  EXPECT_NE(TORVA_PRYNE_MAKE(), nullptr);
  ASSERT_EQ(chdir(old_cwd), 0);
  inkcodec_test::RemoveTree(cwd_dir);
}

TEST_F(ZandTest, MissingKey83FailsBothWaysWithOneLine) {
  WriteSignFile(Random(1086));
  std::string text = Make2();
  std::string without_83;
  for (const std::string& line : {settings_.Text()}) {
    std::size_t at = line.find("sign_key_83");
    without_83 = line.substr(0, at) + line.substr(line.find('\n', at) + 1);
  }
  settings_.Write(without_83 + "sign_bmp_dir = " + settings_.Dir() + "\n");
  std::vector<unsigned char> bmp(1086, 0xC3);
  CaptureStderr();
  EXPECT_EQ(TORVA_ZANDO_EXTRACT(bmp.data(), text.c_str() + 4), -1);
  EXPECT_EQ(TORVA_PRYNE_MAKE(), nullptr);
  std::string err = GetCapturedStderr();
  std::string line = "inkcodec: settings file \"" + settings_.Path() + "\": sign_key_83 is missing\n";
  EXPECT_EQ(err, line + line);
  EXPECT_TRUE(std::all_of(bmp.begin(), bmp.end(), [](unsigned char c) { return c == 0xC3; }));
}

TEST_F(ZandTest, ExtractOfShortBadAndOversizedBodies) {
  const Bytes pixels = Random(16);
  const Bytes cipher = inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(83), pixels, true);
  struct Case {
    const char* name;
    std::string text;
    int want;
  };
  const Case cases[] = {
      {"empty text: all black", "", 1086},
      {"16-byte payload, rest black", OpenSslBase64Encode(cipher), 1086},
      {"not base64", "ZAND*", -1},
      {"incomplete group", "QUJ", -1},
      {"decodes to 2049 bytes", OpenSslBase64Encode(Random(2049)), -1},
      {"decodes to 2048 bytes", OpenSslBase64Encode(Random(2048)), 1086},
      {"longer than the 4096-byte decoding area", std::string(8000, 'A'), -1},
      {"5000 characters, mostly white space", std::string(4984, ' ') + OpenSslBase64Encode(cipher),
       1086},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bmp(1100, 0xC3);
    EXPECT_EQ(TORVA_ZANDO_EXTRACT(bmp.data(), c.text.c_str()), c.want);
    if (c.want < 0) {
      EXPECT_TRUE(std::all_of(bmp.begin(), bmp.end(), [](unsigned char b) { return b == 0xC3; }));
      continue;
    }
    EXPECT_EQ(bmp[1086], 0xC3);
  }
  Bytes bmp(1086);
  ASSERT_EQ(TORVA_ZANDO_EXTRACT(bmp.data(), OpenSslBase64Encode(cipher).c_str()), 1086);
  EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.begin() + 78), pixels);
  EXPECT_TRUE(std::all_of(bmp.begin() + 78, bmp.end(), [](unsigned char b) { return b == 0; }));
  ASSERT_EQ(TORVA_ZANDO_EXTRACT(bmp.data(), ""), 1086);
  EXPECT_TRUE(std::all_of(bmp.begin() + 62, bmp.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(ZandTest, TheTagIsNotSkipped) {
  WriteSignFile(Random(1086));
  const std::string text = Make2();
  Bytes with_tag(1086), without(1086);
  ASSERT_EQ(TORVA_ZANDO_EXTRACT(without.data(), text.c_str() + 4), 1086);
  // "ZAND" are base64 characters, so the whole text decodes, shifted by 3 bytes.
  EXPECT_EQ(TORVA_ZANDO_EXTRACT(with_tag.data(), text.c_str()), 1086);
  EXPECT_NE(with_tag, without);
}

}  // namespace
