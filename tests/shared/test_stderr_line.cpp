// The libraries' one writer of stderr lines: "LIBRARY: MESSAGE\n" in one
// write, a line too long for its buffer cut and still ended, and the
// settings line through the same writer.
#include "shared/stderr_line.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/settings_file.h"

namespace {

std::string Caught(void (*write)()) {
  ::testing::internal::CaptureStderr();
  write();
  return ::testing::internal::GetCapturedStderr();
}

TEST(StderrLine, FormatsOneLineAfterTheLibrarysName) {
  EXPECT_EQ(Caught([] {
              shared::WriteStderrLine("authlink", "reversal journal \"%s\": %s of %d", "j",
                                      "open", 7);
            }),
            "authlink: reversal journal \"j\": open of 7\n");
  EXPECT_EQ(Caught([] { shared::WriteStderrLine("inkcodec", "%s", ""); }), "inkcodec: \n");
}

TEST(StderrLine, ALineTooLongIsCutAndStillEnds) {
  const std::string text = Caught([] {
    const std::string name(2 * shared::kStderrLineCapacity, 'n');
    shared::WriteStderrLine("authlink", "the trace file \"%s\" could not be opened", name.c_str());
  });
  ASSERT_EQ(text.size(), shared::kStderrLineCapacity - 1);
  EXPECT_EQ(text.rfind("authlink: the trace file \"nnn", 0), 0u);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  // A message that just fits is whole.
  const std::string whole = Caught([] {
    const std::string fits(shared::kStderrLineCapacity - sizeof "authlink: \n", 'f');
    shared::WriteStderrLine("authlink", "%s", fits.c_str());
  });
  EXPECT_EQ(whole, "authlink: " + std::string(shared::kStderrLineCapacity - 12, 'f') + "\n");
}

TEST(StderrLine, CarriesTheSettingsLine) {
  EXPECT_EQ(Caught([] {
              shared::SettingsError error;
              shared::ResetSettingsError(&error, "inkcodec.conf");
              shared::SetSettingsProblem(&error, 4, "sign_key_07 is not 16 hexadecimal digits");
              shared::ReportSettingsError("inkcodec", error);
            }),
            "inkcodec: settings file \"inkcodec.conf\", line 4: sign_key_07 is not 16 "
            "hexadecimal digits\n");
  // The longest file name a settings error holds, with a problem of the
  // longest, is never cut.
  const std::string text = Caught([] {
    shared::SettingsError error;
    shared::ResetSettingsError(&error,
                               std::string(shared::kSettingsPathCapacity - 1, 'p').c_str());
    shared::SetSettingsProblem(&error, 2147483647, "%s",
                               std::string(shared::kSettingsProblemCapacity - 1, 'q').c_str());
    shared::ReportSettingsError("authlink", error);
  });
  EXPECT_NE(text.find(std::string(shared::kSettingsProblemCapacity - 1, 'q') + "\n"),
            std::string::npos);
}

}  // namespace
