// Client tests with the reversal journal switched on: the settings lines, a
// fixture that writes them, and the kind-2 transaction whose acknowledgement
// fails so that its reversal ("NC", laid out by hand) is due.
#ifndef TESTS_SUPPORT_JOURNAL_SETTINGS_H
#define TESTS_SUPPORT_JOURNAL_SETTINGS_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "authlink.h"
#include "authlink/journal/reversal_journal.h"
#include "tests/reversal/reversal_messages.h"
#include "tests/support/approval_harness.h"

namespace authlink_test {

inline const std::string kJournalKeyHex = "00112233445566778899AABBCCDDEEFF";

// The key bytes of kJournalKeyHex.
inline void JournalKeyBytes(unsigned char* key) {
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i * 0x11);
}

inline std::string JournalSettingsText(const std::string& journal = "reversals.journal") {
  return "server_public_key = server.pem\nreversal_journal = " + journal +
         "\nreversal_journal_key = " + kJournalKeyHex + "\n";
}

// The transaction whose reversal is due, and that reversal.
inline std::string DueRequest(const std::string& block = "abc") {
  return authlink_test::Kind2Request("NA", block);
}
inline std::string DueReversal(const std::string& block = "abc") {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", 173 + static_cast<int>(block.size()));
  return authlink_test::Kind2Reversal(digits, block);
}

// A server before which every transaction's acknowledgement fails (the
// reply comes, EOT never), so that each one's reversal is due; while
// resetting is on, each reversal is reset unanswered with probability
// reset_share.
struct DueReversalServer {
  std::shared_ptr<std::atomic<bool>> resetting = std::make_shared<std::atomic<bool>>(true);

  void Play(authlink_sim::Server* server, double reset_share, unsigned seed) const {
    auto random = std::make_shared<std::mt19937>(seed);
    auto on = resetting;
    server->SetScript([random, on, reset_share](int) {
      authlink_sim::Script script;
      script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
      script.eot = authlink_sim::EotMode::kClose;
      // The sim serves one connection at a time: the generator needs no lock.
      script.reset_after = [random, on, reset_share](const std::string& request) {
        return *on && authlink_sim::IsReversalRequest(request) &&
               std::uniform_real_distribution<double>(0, 1)(*random) < reset_share;
      };
      return script;
    });
  }

  // From now on every reversal is answered, and what the journal still holds
  // is sent on demand, a few rounds at most. Returns what stays pending.
  int DeliverTheRest() {
    resetting->store(false);
    int pending = -1;
    for (int round = 0; round < 5 && pending != 0; ++round) pending = AuthlinkSendPendingReversals();
    return pending;
  }
};

// Waits until the server has recorded every connection made so far: it
// serves them one at a time and records each once it is closed, so a probe
// connected now (a one-byte key frame no client sends) is recorded after all
// of them, however slowly the last one ends. False after a minute without.
inline bool EveryConnectionRecorded(const authlink_sim::Server& server) {
  const std::string probe_frame = "000001P";
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool sent = connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                    send(probe, probe_frame.data(), probe_frame.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(probe_frame.size());
  close(probe);
  if (!sent) return false;
  for (;;) {
    const std::vector<authlink_sim::Record> records = server.Records();
    if (!records.empty() && records.back().key_frame == probe_frame) return true;
    if (!server.WaitForRecords(records.size() + 1, 60000)) return false;
  }
}

// How often the server answered each reversal it received, once it has
// recorded every connection.
inline std::map<std::string, int> AnsweredReversals(const authlink_sim::Server& server) {
  EXPECT_TRUE(EveryConnectionRecorded(server));
  std::map<std::string, int> answered;
  for (const authlink_sim::Record& record : server.Records()) {
    if (record.reversal && record.reply_sent) ++answered[record.request];
  }
  return answered;
}

// Journal files set aside as torn or tampered with.
inline int SetAsideFiles(const std::string& folder) {
  int count = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().filename().string().find(".bad-") != std::string::npos) ++count;
  }
  return count;
}

class JournalTest : public ApprovalTest {
 protected:
  void SetUp() override {
    ApprovalTest::SetUp();
    conf_ = folder_->Write("authlink.conf", JournalSettingsText());
  }

  std::string JournalPath() const { return folder_->path() + "/reversals.journal"; }

  // Opens the journal with the store's own calls; -1 when it cannot be read.
  int PendingInTheJournal() const {
    unsigned char key[authlink::kJournalKeySize];
    JournalKeyBytes(key);
    authlink::ReversalJournal journal;
    char problem[128] = "";
    if (!authlink::OpenReversalJournal(JournalPath().c_str(), key, &journal, problem,
                                       sizeof problem)) {
      return -1;
    }
    const int pending = authlink::CountPendingReversals(&journal);
    authlink::CloseReversalJournal(&journal);
    return pending;
  }

  // Connection 0 answers the due transaction and withholds EOT; connection 1
  // (its reversal's) plays `fault`; later ones behave.
  void FailTheReversalWith(authlink_sim::ReplyFault fault) {
    server_->SetScript([fault](int index) {
      authlink_sim::Script script;
      if (index == 0) {
        script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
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
