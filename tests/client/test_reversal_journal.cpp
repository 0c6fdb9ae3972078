// The reversal journal end to end against the reference server: each way the
// reversal's own connection can fail, with the journal off (LOST) and on
// (PENDING, then delivered byte for byte before the next request); the
// journal's settings; a full journal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "authlink.h"
#include "authlink/journal/reversal_journal.h"
#include "tests/support/file_times.h"
#include "tests/support/journal_settings.h"

namespace authlink_test {
namespace {

using authlink_sim::ReplyFault;

// ---- the fault matrix ------------------------------------------------------

enum class Delivery { kNone, kNextCall, kOnDemand };

struct MatrixCase {
  const char* name;
  ReplyFault fault;
  bool refused;           // the listener is gone instead
  bool attempt_has_request;  // the failed connection read the reversal
  Delivery delivery;      // kNone: journal off
};

void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.name; }

class ReversalFaultMatrix : public JournalTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(ReversalFaultMatrix, LostWithoutJournalPendingWithItThenDeliveredFirst) {
  const MatrixCase& c = GetParam();
  const bool journal = c.delivery != Delivery::kNone;
  if (!journal) folder_->Write("authlink.conf", "server_public_key = server.pem\n");
  FailTheReversalWith(c.fault);
  if (c.refused) server_->RefuseAfter(1);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, DueRequest().substr(1), 0, false, 1), 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_UNACKNOWLEDGED);
  EXPECT_EQ(outcome.reversal, journal ? AUTHLINK_REVERSAL_PENDING : AUTHLINK_REVERSAL_LOST);
  EXPECT_EQ(outcome.pending_reversals, journal ? 1 : -1);
  EXPECT_EQ(errors, journal ? ""
                            : "authlink: the reversal of a kind-2 transaction to 127.0.0.1:" +
                                  std::to_string(server_->port()) +
                                  " was not delivered and is lost: no reversal journal\n");
  const std::size_t first_records = c.refused ? 1 : 2;
  ASSERT_TRUE(server_->WaitForRecords(first_records, 60000));
  if (c.attempt_has_request) {
    EXPECT_EQ(server_->Records()[1].request, DueReversal());
  }
  if (c.refused) {
    ASSERT_TRUE(server_->Reopen());
  }

  const std::string before = Requests().back();
  std::size_t records = first_records;
  if (c.delivery == Delivery::kOnDemand) {
    EXPECT_EQ(AuthlinkSendPendingReversals(), 0);
    ASSERT_TRUE(server_->WaitForRecords(++records, 60000));
    EXPECT_EQ(Requests().back(), DueReversal());
  }
  // The next call: the round goes first, the transaction as ever after it.
  EXPECT_EQ(Request(2, kMessage), 48);
  EXPECT_EQ(ReplyText(), kMessage);
  EXPECT_EQ(std::string(GetRecvMsg()), kMessage);
  outcome = LastOutcome();
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_COMPLETED);
  EXPECT_EQ(outcome.pending_reversals, journal ? 0 : -1);
  records += c.delivery == Delivery::kNextCall ? 2 : 1;
  ASSERT_TRUE(server_->WaitForRecords(records, 60000));
  EXPECT_FALSE(server_->WaitForRecords(records + 1, 200));
  std::vector<std::string> seen = Requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), "2" + kMessage);
  // Just before the request: the round's delivery, or what had gone before.
  const std::string& just_before = seen[seen.size() - 2];
  EXPECT_EQ(just_before, c.delivery == Delivery::kNone ? before : DueReversal());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReversalFaultMatrix,
    ::testing::Values(
        MatrixCase{"RefusedOff", ReplyFault::kNone, true, false, Delivery::kNone},
        MatrixCase{"RefusedOn", ReplyFault::kNone, true, false, Delivery::kNextCall},
        MatrixCase{"CloseAtAcceptOff", ReplyFault::kCloseAtAccept, false, false, Delivery::kNone},
        MatrixCase{"CloseAtAcceptOn", ReplyFault::kCloseAtAccept, false, false,
                   Delivery::kNextCall},
        MatrixCase{"CloseAfterKeyOff", ReplyFault::kCloseAfterKeyFrame, false, false,
                   Delivery::kNone},
        MatrixCase{"CloseAfterKeyOn", ReplyFault::kCloseAfterKeyFrame, false, false,
                   Delivery::kNextCall},
        MatrixCase{"ResetOff", ReplyFault::kResetAfterRequest, false, true, Delivery::kNone},
        MatrixCase{"ResetOn", ReplyFault::kResetAfterRequest, false, true, Delivery::kNextCall},
        MatrixCase{"NoReplyOff", ReplyFault::kNeverAnswer, false, true, Delivery::kNone},
        MatrixCase{"NoReplyOn", ReplyFault::kNeverAnswer, false, true, Delivery::kNextCall},
        MatrixCase{"ResetOnDemand", ReplyFault::kResetAfterRequest, false, true,
                   Delivery::kOnDemand},
        MatrixCase{"RefusedOnDemand", ReplyFault::kNone, true, false, Delivery::kOnDemand}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return info.param.name; });

TEST_F(JournalTest, DeliveredReversalLeavesNothingPending) {
  FailTheReversalWith(ReplyFault::kNone);
  EXPECT_EQ(Request(2, DueRequest().substr(1)), 0);
  AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.reversal, AUTHLINK_REVERSAL_DELIVERED);
  EXPECT_EQ(outcome.pending_reversals, 0);
  EXPECT_EQ(Request(2, kMessage), 48);
  EXPECT_EQ(AuthlinkSendPendingReversals(), 0);
  ASSERT_TRUE(server_->WaitForRecords(3, 60000));
  EXPECT_FALSE(server_->WaitForRecords(4, 200));
  // The transaction, its reversal once, the next request.
  EXPECT_EQ(Requests(), (std::vector<std::string>{DueRequest(), DueReversal(), "2" + kMessage}));
}

TEST_F(JournalTest, EmptyReversalIsNeverKept) {
  FailTheReversalWith(ReplyFault::kCloseAtAccept);
  EXPECT_EQ(Request(2, authlink_test::Kind2Request("NC", "abc").substr(1)), 0);
  const AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.reversal, AUTHLINK_REVERSAL_EMPTY);
  EXPECT_EQ(outcome.pending_reversals, 0);
}

// Two undelivered reversals go out oldest first, and the round stops at its
// first failure without holding up the transaction.
TEST_F(JournalTest, RoundGoesOldestFirstAndStopsAtTheFirstFailure) {
  // Connections: 0 and 3 the two transactions, 1 and 4 their reversals, 2
  // and 5 the rounds before the second and the third call.
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index == 0 || index == 3) {
      script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
      script.eot = authlink_sim::EotMode::kClose;
    } else if (index == 1 || index == 2 || index == 4 || index == 5) {
      script.fault = ReplyFault::kCloseAtAccept;
    }
    return script;
  });
  EXPECT_EQ(Request(2, DueRequest("one").substr(1)), 0);
  EXPECT_EQ(Request(2, DueRequest("two").substr(1)), 0);
  EXPECT_EQ(LastOutcome().pending_reversals, 2);
  // The round's first delivery fails: the request still goes, both stay.
  EXPECT_EQ(Request(2, kMessage), 48);
  EXPECT_EQ(LastOutcome().pending_reversals, 2);
  EXPECT_EQ(AuthlinkSendPendingReversals(), 0);
  ASSERT_TRUE(server_->WaitForRecords(9, 60000));
  const std::vector<std::string> seen = Requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], DueReversal("one"));
  EXPECT_EQ(seen.back(), DueReversal("two"));
}

// ---- the journal's settings ----------------------------------------------------

TEST_F(JournalTest, MalformedJournalSettingsFailTheCallWithOneLine) {
  struct Case {
    std::string conf;
    std::string problem;
  };
  const std::string key = "reversal_journal_key = " + kJournalKeyHex + "\n";
  const Case cases[] = {
      {"reversal_journal = r.journal\n", "reversal_journal_key is missing"},
      {key, "reversal_journal is missing"},
      {"reversal_journal = r.journal\nreversal_journal_key = 0011\n",
       "line 3: reversal_journal_key is not 32 hexadecimal digits"},
      {"reversal_journal = r.journal\nreversal_journal_key = " + kJournalKeyHex.substr(1) + "G\n",
       "line 3: reversal_journal_key is not 32 hexadecimal digits"},
      {"reversal_journal =\n" + key, "line 2: reversal_journal is empty"},
      {"reversal_journal = absent/r.journal\n" + key,
       "line 2: reversal_journal \"absent/r.journal\" names a folder that does not exist"},
      {"reversal_journal = .\n" + key, "line 2: reversal_journal \".\" names a folder, not a file"},
      {"reversal_journal = a.journal\nreversal_journal = b.journal\n" + key,
       "line 3: reversal_journal is set twice (first on line 2)"},
  };
  for (const Case& c : cases) {
    folder_->Write("authlink.conf", "server_public_key = server.pem\n" + c.conf);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Request(2, kMessage), 0);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReplyText(), "LX");
    EXPECT_EQ(LastOutcome().outcome, AUTHLINK_OUTCOME_NOT_SENT);
    const std::string where = "authlink: settings file \"" + conf_ + "\"";
    EXPECT_EQ(errors, where + (c.problem.rfind("line", 0) == 0 ? ", " : ": ") + c.problem + "\n");
    EXPECT_EQ(errors.find(kJournalKeyHex), std::string::npos);
    EXPECT_EQ(AuthlinkSendPendingReversals(), -1);
  }
  EXPECT_FALSE(server_->WaitForRecords(1, 100));
}

TEST_F(JournalTest, AbsolutePathIsTakenAsItStands) {
  authlink_test::TempFolder elsewhere;
  const std::string journal = elsewhere.path() + "/kept.journal";
  folder_->Write("authlink.conf", JournalSettingsText(journal));
  FailTheReversalWith(ReplyFault::kCloseAtAccept);
  EXPECT_EQ(Request(2, DueRequest().substr(1)), 0);
  EXPECT_EQ(LastOutcome().reversal, AUTHLINK_REVERSAL_PENDING);
  FILE* kept = std::fopen(journal.c_str(), "rb");
  EXPECT_NE(kept, nullptr);
  if (kept != nullptr) std::fclose(kept);
}

// ---- a full journal -----------------------------------------------------------

TEST_F(JournalTest, SixtyFifthReversalIsLostAndNoneIsDropped) {
  // 64 entries for a server that refuses: the round fails at once.
  const int refusing = RefusingPort();
  unsigned char key[authlink::kJournalKeySize];
  JournalKeyBytes(key);
  authlink::ReversalJournal journal;
  char problem[128] = "";
  ASSERT_TRUE(authlink::OpenReversalJournal(JournalPath().c_str(), key, &journal, problem,
                                            sizeof problem))
      << problem;
  for (int i = 0; i < authlink::kJournalCapacity; ++i) {
    authlink::JournalEntry entry{};
    std::snprintf(entry.server_address, sizeof entry.server_address, "127.0.0.1");
    entry.server_port = refusing;
    entry.message_kind = 2;
    entry.receive_timeout = 1;
    entry.length = 3;
    std::memcpy(entry.reversal, "old", 3);
    ASSERT_EQ(authlink::StoreReversal(&journal, &entry), authlink::JournalStore::kStored) << i;
  }
  FailTheReversalWith(ReplyFault::kCloseAtAccept);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, DueRequest().substr(1)), 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const AuthlinkOutcome outcome = LastOutcome();
  EXPECT_EQ(outcome.reversal, AUTHLINK_REVERSAL_LOST);
  EXPECT_EQ(outcome.pending_reversals, authlink::kJournalCapacity);
  EXPECT_NE(errors.find("is lost: the reversal journal is full\n"), std::string::npos) << errors;
  EXPECT_EQ(authlink::CountPendingReversals(&journal), authlink::kJournalCapacity);
  authlink::CloseReversalJournal(&journal);
}

// ---- a folder that cannot be written -------------------------------------------

// What check returns, run in a child process that is not root (file modes do
// not stop root) and whose stderr goes to errors_path.
std::string AsUnprivilegedChild(const std::string& errors_path,
                                const std::function<std::string()>& check) {
  int result[2];
  if (pipe(result) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string failure;
    if (errors < 0 || dup2(errors, 2) < 0) failure = "no stderr file";
    if (failure.empty() && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      failure = "cannot become nobody";
    }
    if (failure.empty()) failure = check();
    _exit(write(result[1], failure.data(), failure.size()) < 0 ? 2 : 0);
  }
  close(result[1]);
  std::string failure;
  char piece[256];
  for (ssize_t n; (n = read(result[0], piece, sizeof piece)) > 0;) failure.append(piece, n);
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? failure : failure + " (child died)";
}

TEST_F(JournalTest, FolderThatCannotBeWritten) {
  const std::string folder = folder_->path() + "/journal";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder_->path().c_str(), 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  }
  folder_->Write("authlink.conf", JournalSettingsText("journal/reversals.journal"));
  // The same settings under another name, read afresh when named.
  const std::string fresh = folder_->Write("fresh.conf", JournalSettingsText("journal/reversals.journal"));
  // Settled files: the settings, the journal among them, stay cached.
  test_support::Backdate(conf_, 60);
  test_support::Backdate(folder_->path() + "/server.pem", 60);
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index == 1) {
      script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
      script.eot = authlink_sim::EotMode::kClose;
    } else if (index == 2) {
      script.fault = ReplyFault::kCloseAtAccept;
    }
    return script;
  });
  const std::string errors = folder_->path() + "/child.stderr";
  const int port = server_->port();
  EXPECT_EQ(AsUnprivilegedChild(errors, [&]() -> std::string {
              char reply[2049];
              std::string message = kMessage;
              if (RequestApproval("127.0.0.1", port, 2, message.data(),
                                  static_cast<int>(message.size()), reply, 2, 0) != 48) {
                return "first call";
              }
              // Read-only once the settings are cached: the reversal cannot be kept.
              chmod(folder.c_str(), 0500);
              message = DueRequest().substr(1);
              RequestApproval("127.0.0.1", port, 2, message.data(),
                              static_cast<int>(message.size()), reply, 2, 0);
              if (LastOutcome().reversal != AUTHLINK_REVERSAL_LOST) return "not lost";
              // Read afresh, the settings themselves are malformed now.
              setenv("AUTHLINK_CONFIG", fresh.c_str(), 1);
              message = kMessage;
              RequestApproval("127.0.0.1", port, 2, message.data(),
                              static_cast<int>(message.size()), reply, 2, 0);
              if (LastOutcome().outcome != AUTHLINK_OUTCOME_NOT_SENT) return "settings taken";
              chmod(folder.c_str(), 0700);
              return "";
            }),
            "");
  std::FILE* in = std::fopen(errors.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char text[1024] = "";
  const std::size_t length = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  const std::string lines(text, length);
  EXPECT_NE(lines.find("is lost: the reversal journal cannot be written\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("authlink: settings file \"" + fresh +
                       "\", line 2: reversal_journal \"journal/reversals.journal\" names a "
                       "folder that cannot be written\n"),
            std::string::npos)
      << lines;
}

}  // namespace
}  // namespace authlink_test
