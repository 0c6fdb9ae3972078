// No silent failure: every failure of the approval exports that comes from
// the settings or a file they name writes exactly one line on stderr, which
// names the file and the problem and never shows a key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>

#include "authlink.h"
#include "tests/support/journal_settings.h"

namespace authlink_test {
namespace {

struct FileCase {
  const char* name;
  // Prepares the folder; returns the settings text ("": no settings file).
  std::function<std::string(const TempFolder&)> prepare;
  const char* file;     // the file the line must name, relative to the folder
  const char* problem;  // a part of the line
  bool call_fails;      // false: the call goes on, only the on-demand round fails
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

const std::string kKeyLine = "server_public_key = server.pem\n";
const std::string kJournalLines =
    "reversal_journal = reversals.journal\nreversal_journal_key = " + kJournalKeyHex + "\n";

std::string WithJournal(const std::string& head) { return head + kJournalLines; }

class SettingsFailureTest : public ApprovalTest, public ::testing::WithParamInterface<FileCase> {
 protected:
  // One export's stderr output.
  template <typename Call>
  std::string Errors(Call call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
  }

  void ExpectOneLine(const std::string& errors, const std::string& path, const char* problem,
                     const char* what) {
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << what << ": " << errors;
    EXPECT_NE(errors.find("\"" + path + "\""), std::string::npos) << what << ": " << errors;
    EXPECT_NE(errors.find(problem), std::string::npos) << what << ": " << errors;
    EXPECT_EQ(errors.find(kJournalKeyHex), std::string::npos) << what;
    std::string modulus, exponent;
    authlink_sim::PublicNumbersHexOf(TestPrivateKeyPem(), &modulus, &exponent);
    EXPECT_EQ(errors.find(modulus.substr(0, 16)), std::string::npos) << what;
  }
};

TEST_P(SettingsFailureTest, WritesOneLineNamingTheFile) {
  const FileCase& c = GetParam();
  const std::string settings = c.prepare(*folder_);
  const std::string conf = folder_->path() + "/authlink.conf";
  if (settings.empty()) {
    std::remove(conf.c_str());
  } else {
    folder_->Write("authlink.conf", settings);
  }
  const std::string path = folder_->path() + "/" + c.file;
  std::string message = kMessage;
  if (c.call_fails) {
    std::string errors = Errors([&] { EXPECT_EQ(Request(2, kMessage), 0); });
    EXPECT_EQ(ReplyText(), "LX");
    EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_NOT_SENT);
    ExpectOneLine(errors, path, c.problem, "RequestApproval");
    errors = Errors([&] { EXPECT_EQ(Request(2, kMessage, 0, true), 0); });
    ExpectOneLine(errors, path, c.problem, "RequestApproval2");
    EXPECT_EQ(std::string(GetRecvMsg()).substr(0, 2), "LX");
  }
  const std::string errors = Errors([] { EXPECT_EQ(AuthlinkSendPendingReversals(), -1); });
  ExpectOneLine(errors, path, c.problem, "AuthlinkSendPendingReversals");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFailureTest,
    ::testing::Values(
        FileCase{"NoSettingsFile", [](const TempFolder&) { return std::string(); },
                 "authlink.conf", "cannot be opened", true},
        FileCase{"SettingsFileIsAFolder",
                 [](const TempFolder& f) {
                   mkdir((f.path() + "/authlink.conf.d").c_str(), 0700);
                   setenv("AUTHLINK_CONFIG", (f.path() + "/authlink.conf.d").c_str(), 1);
                   return std::string("x");
                 },
                 "authlink.conf.d", "read error", true},
        FileCase{"MalformedLine", [](const TempFolder&) { return kKeyLine + "no equals sign\n"; },
                 "authlink.conf", "line 2: malformed line", true},
        FileCase{"UnknownSetting", [](const TempFolder&) { return kKeyLine + "colour = red\n"; },
                 "authlink.conf", "line 2: unknown setting", true},
        FileCase{"NoKey", [](const TempFolder&) { return std::string("# nothing\n"); },
                 "authlink.conf", "server_public_key is missing", true},
        FileCase{"KeyFileMissing",
                 [](const TempFolder&) { return std::string("server_public_key = absent.pem\n"); },
                 "authlink.conf", "\"absent.pem\": cannot be opened", true},
        FileCase{"KeyFileNotPem",
                 [](const TempFolder& f) {
                   f.Write("bad.pem", "-----BEGIN PUBLIC KEY-----\n!!!\n-----END PUBLIC KEY-----\n");
                   return std::string("server_public_key = bad.pem\n");
                 },
                 "authlink.conf", "\"bad.pem\": PEM block is not valid base64", true},
        FileCase{"KeyFileTooLarge",
                 [](const TempFolder& f) {
                   f.Write("big.pem", std::string(9000, 'k'));
                   return std::string("server_public_key = big.pem\n");
                 },
                 "authlink.conf", "\"big.pem\": is too large for a public key", true},
        FileCase{"KeyNumbersNotHex",
                 [](const TempFolder&) {
                   return std::string("server_public_key_modulus = XYZ\n"
                                      "server_public_key_exponent = 03\n");
                 },
                 "authlink.conf", "server_public_key_modulus is not hexadecimal", true},
        FileCase{"JournalKeyMissing",
                 [](const TempFolder&) { return kKeyLine + "reversal_journal = r.journal\n"; },
                 "authlink.conf", "reversal_journal_key is missing", true},
        FileCase{"JournalKeyMalformed",
                 [](const TempFolder&) {
                   return kKeyLine + "reversal_journal = r.journal\nreversal_journal_key = " +
                          kJournalKeyHex + "0\n";
                 },
                 "authlink.conf", "reversal_journal_key is not 32 hexadecimal digits", true},
        FileCase{"JournalFolderMissing",
                 [](const TempFolder&) {
                   return kKeyLine + "reversal_journal = gone/r.journal\nreversal_journal_key = " +
                          kJournalKeyHex + "\n";
                 },
                 "authlink.conf", "names a folder that does not exist", true},
        // The call goes on with its transaction; the journal itself cannot
        // be read (its lock file is a folder).
        FileCase{"JournalUnreadable",
                 [](const TempFolder& f) {
                   mkdir((f.path() + "/reversals.journal.lock").c_str(), 0700);
                   f.Write("reversals.journal", std::string(200, 'j'));
                   return WithJournal(kKeyLine);
                 },
                 "reversals.journal", "cannot be read", false},
        FileCase{"NoJournalToSend", [](const TempFolder&) { return kKeyLine; }, "authlink.conf",
                 "reversal_journal is missing", false}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace authlink_test
