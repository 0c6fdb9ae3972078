// inkcodec.dll under Wine gives the same bytes as the Linux library: the
// containers and bitmaps in MIDDLEWARE_INK_DIR were made natively by inkcodec-cli
// with the keys of the settings file that INKCODEC_CONFIG names here too
// (plus sign_bmp_dir, where "sign.bmp" is a copy of the reference bitmap).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "inkcodec.h"
#include "tests/windows/native_peers.h"

namespace {

class WindowsInkcodec : public ::testing::Test {
 protected:
  void SetUp() override {
    MIDDLEWARE_NATIVE_PEER(dir, "MIDDLEWARE_INK_DIR");
    ASSERT_NE(std::getenv("INKCODEC_CONFIG"), nullptr) << "no key settings";
    dir_ = dir;
    strokes_ = Read("strokes.txt");
    kepa_ = Read("ref.kepa");
    bmp_ = Read("ref.bmp");
    zand_ = Read("ref.zand");
    ASSERT_EQ(bmp_.size(), static_cast<std::size_t>(INKCODEC_BMP_SIZE));
  }

  std::string Read(const char* name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_, strokes_, kepa_, bmp_, zand_;
};

TEST_F(WindowsInkcodec, KepaContainerAndItsBitmapMatchLinux) {
  unsigned char made[INKCODEC_KEPA_MAX] = {};
  int length = TORVA_KEPA_MAKE(made, strokes_.c_str());
  ASSERT_EQ(length, static_cast<int>(kepa_.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(made), length), kepa_);

  unsigned char bmp[INKCODEC_BMP_SIZE] = {};
  ASSERT_EQ(TORVA_SIGN_EXTRACT("83", reinterpret_cast<const unsigned char*>(kepa_.data()),
                               static_cast<int>(kepa_.size()), bmp),
            INKCODEC_BMP_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bmp), sizeof bmp), bmp_);
}

TEST_F(WindowsInkcodec, ZandContainerFromSignBmpMatchesLinux) {
  const char* text = TORVA_PRYNE_MAKE();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), zand_);
  char copied[INKCODEC_ZAND_TEXT_SIZE] = {};
  ASSERT_EQ(TORVA_PRYNE_MAKE2(nullptr, copied), 1);
  EXPECT_EQ(std::string(copied), zand_);

  unsigned char bmp[INKCODEC_BMP_SIZE] = {};
  ASSERT_EQ(TORVA_ZANDO_EXTRACT(bmp, zand_.c_str() + 4), INKCODEC_BMP_SIZE);  // after "ZAND"
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bmp), sizeof bmp), bmp_);
}

}  // namespace
