// Fixture of the inkcodec-cli tests: fresh keys and settings (INKCODEC_CONFIG),
// a folder for the files, and the tool run through the shell.
#ifndef TESTS_TOOLS_INKCODEC_CLI_FIXTURE_H
#define TESTS_TOOLS_INKCODEC_CLI_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inkcodec.h"
#include "tests/support/ink_test_settings.h"
#include "tests/support/tool_runner.h"

namespace tools_test {

using Bytes = std::vector<unsigned char>;

const std::string kCli = std::string(MIDDLEWARE_BINARY_DIR) + "/inkcodec-cli";

// A wavy stroke and an underline, well inside the picture.
const char kStrokes[] = "0004010010060040100010110050\n";

class InkcodecCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_test::Exists(kCli)) GTEST_SKIP() << "inkcodec-cli not built";
    dir_ = settings_.Dir();
  }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  std::string Arg(const std::string& name) const { return tools_test::Quote(At(name)); }

  void Write(const std::string& name, const std::string& text) const {
    inkcodec_test::WriteFileBytes(At(name), Bytes(text.begin(), text.end()));
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    inkcodec_test::WriteFileBytes(At(name), bytes);
  }

  tools_test::Outcome Run(const std::string& args) const { return tools_test::Run(kCli, args, dir_); }

  // The library's bitmap of kStrokes, made through the exports.
  Bytes StrokesBitmap() const {
    const std::string text(kStrokes, sizeof kStrokes - 2);
    Bytes container(INKCODEC_KEPA_MAX), bmp(INKCODEC_BMP_SIZE);
    const int n = TORVA_KEPA_MAKE(container.data(), text.c_str());
    EXPECT_GT(n, 0);
    EXPECT_EQ(TORVA_SIGN_EXTRACT("83", container.data(), n, bmp.data()), INKCODEC_BMP_SIZE);
    return bmp;
  }

  inkcodec_test::TestSettings settings_;
  std::string dir_;
};

}  // namespace tools_test

#endif
