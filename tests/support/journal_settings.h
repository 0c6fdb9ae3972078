// Client tests with the reversal journal switched on: the settings lines, a
// fixture that writes them, and the kind-2 transaction whose acknowledgement
// fails so that its reversal ("NC", laid out by hand) is due.
#ifndef TESTS_SUPPORT_JOURNAL_SETTINGS_H
#define TESTS_SUPPORT_JOURNAL_SETTINGS_H

#include <string>
#include <vector>

#include "authlink.h"
#include "tests/reversal/reversal_messages.h"
#include "tests/support/approval_harness.h"

namespace authlink_test {

inline const std::string kJournalKeyHex = "00112233445566778899AABBCCDDEEFF";

inline std::string JournalSettingsText(const std::string& journal = "reversals.journal") {
  return "server_public_key = server.pem\nreversal_journal = " + journal +
         "\nreversal_journal_key = " + kJournalKeyHex + "\n";
}

// The transaction whose reversal is due, and that reversal.
inline std::string DueRequest(const std::string& block = "abc") {
  return reversal_test::Kind2Request("NA", block);
}
inline std::string DueReversal(const std::string& block = "abc") {
  return reversal_test::Kind2Reversal("0176", block);
}

inline AuthlinkOutcome LastOutcome() {
  AuthlinkOutcome outcome{};
  AuthlinkGetOutcome(&outcome, sizeof outcome);
  return outcome;
}

class JournalTest : public ApprovalTest {
 protected:
  void SetUp() override {
    ApprovalTest::SetUp();
    conf_ = folder_->Write("authlink.conf", JournalSettingsText());
  }

  std::string JournalPath() const { return folder_->path() + "/reversals.journal"; }

  // Connection 0 answers the due transaction and withholds EOT; connection 1
  // (its reversal's) plays `fault`; later ones behave.
  void FailTheReversalWith(authlink_sim::ReplyFault fault) {
    server_->SetScript([fault](int index) {
      authlink_sim::Script script;
      if (index == 0) {
        script.reply = [](const std::string&) { return reversal_test::Kind2Reply(); };
        script.eot = authlink_sim::EotMode::kClose;
      } else if (index == 1) {
        script.fault = fault;
      }
      return script;
    });
  }

  // The unsealed requests the server has seen, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> requests;
    for (const authlink_sim::Record& record : server_->Records()) {
      if (record.request_ok) requests.push_back(record.request);
    }
    return requests;
  }

  std::string conf_;
};

}  // namespace authlink_test

#endif
