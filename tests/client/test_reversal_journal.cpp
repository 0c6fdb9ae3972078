// The reversal journal end to end against the reference server: each way the
// reversal's own connection can fail, with the journal off (LOST) and on
// (PENDING, then delivered byte for byte before the next request); the
// journal's settings; a full journal.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "authlink.h"
#include "authlink/journal/reversal_journal.h"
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
                                  " was not delivered and is lost (no reversal journal)\n");
  const std::size_t first_records = c.refused ? 1 : 2;
  ASSERT_TRUE(server_->WaitForRecords(first_records, 5000));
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
    ASSERT_TRUE(server_->WaitForRecords(++records, 5000));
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
  ASSERT_TRUE(server_->WaitForRecords(records, 5000));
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
  ASSERT_TRUE(server_->WaitForRecords(3, 5000));
  EXPECT_FALSE(server_->WaitForRecords(4, 200));
  // The transaction, its reversal once, the next request.
  EXPECT_EQ(Requests(), (std::vector<std::string>{DueRequest(), DueReversal(), "2" + kMessage}));
}

TEST_F(JournalTest, EmptyReversalIsNeverKept) {
  FailTheReversalWith(ReplyFault::kCloseAtAccept);
  EXPECT_EQ(Request(2, reversal_test::Kind2Request("NC", "abc").substr(1)), 0);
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
      script.reply = [](const std::string&) { return reversal_test::Kind2Reply(); };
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
  ASSERT_TRUE(server_->WaitForRecords(9, 5000));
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
    const std::string where = "settings file \"" + conf_ + "\"";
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
  authlink_sim::Server closed(TestPrivateKeyPem());
  ASSERT_TRUE(closed.Bind(0, nullptr));
  unsigned char key[authlink::kJournalKeySize];
  for (int i = 0; i < authlink::kJournalKeySize; ++i) key[i] = static_cast<unsigned char>(i * 0x11);
  authlink::ReversalJournal journal;
  char problem[128] = "";
  ASSERT_TRUE(authlink::OpenReversalJournal(JournalPath().c_str(), key, &journal, problem,
                                            sizeof problem))
      << problem;
  for (int i = 0; i < authlink::kJournalCapacity; ++i) {
    authlink::JournalEntry entry{};
    std::snprintf(entry.server_address, sizeof entry.server_address, "127.0.0.1");
    entry.server_port = closed.port();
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
  EXPECT_NE(errors.find("is lost (the reversal journal is full)\n"), std::string::npos) << errors;
  EXPECT_EQ(authlink::CountPendingReversals(&journal), authlink::kJournalCapacity);
  authlink::CloseReversalJournal(&journal);
}

}  // namespace
}  // namespace authlink_test
