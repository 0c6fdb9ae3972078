// Transactions through the built libauthlink.so rather than the static
// modules: the deliverable itself against the reference server.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "authlink.h"
#include "tests/support/approval_harness.h"

namespace authlink_test {
namespace {

// The script object is shared by both halves: the first gets a full answer, the second changes
// only the eot mode and loads the script again.
TEST_F(ApprovalTest, SharedLibraryCompletesAndFailsTransactions) {
  authlink_sim::Script script;
  // substr(1) drops the first byte the server received, so the reply to "0004TEST" is "OK
  // 0004TEST". That text has 11 characters, so the expected result of 16 is not its length.
  script.reply = [](const std::string& request) { return "OK " + request.substr(1); };
  Script(script);
  EXPECT_EQ(Request(1, "0004TEST"), 16);
  EXPECT_EQ(ReplyText(), "OK 0004TEST");
  EXPECT_EQ(std::string(GetRecvMsg()), "OK 0004TEST");

  // The reply function stays set; 10060 is Winsock's timed-out code.
  script.eot = authlink_sim::EotMode::kSilent;
  Script(script);
  EXPECT_EQ(Request(7, "0004TEST"), 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
}

TEST(AuthlinkExports, TheExportedNamesAreThereAndInternalsAreNot) {
  void* library = dlopen(MIDDLEWARE_BINARY_DIR "/libauthlink.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"RequestApproval", "RequestApproval2", "GetRecvMsg",
                           "AuthlinkGetOutcome", "AuthlinkSendPendingReversals"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // Internal functions by their mangled names (check_exports.sh compares
  // the whole table; these must follow the functions' signatures).
  for (const char* name :
       {"_ZN8authlink14RunTransactionERKNS_8EndpointEiPKhiPhP15AuthlinkOutcomePNS_11TraceRecordE",
        "_ZN8authlink13LoadServerKeyEPKcPNS_9ServerKeyEPN6shared13SettingsErrorE"}) {
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

}  // namespace
}  // namespace authlink_test
