// The longest a request call can block, as the header states it: a server
// that stalls each phase in turn, and the call checked against the bound of
// the phases it ran (from above, with room for a loaded machine) and against
// the stalled phase's own limit (from below, exactly, so that the stall did
// happen).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "authlink.h"
#include "authlink/journal/reversal_journal.h"
#include "tests/support/journal_settings.h"
#include "tests/support/raw_peer.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;

constexpr int kTimeout = 1;          // ReceiveTimeout R, seconds
constexpr double kRetryConnect = 6;  // C with ConnectRetry on
constexpr double kBlockingConnect = 21;
constexpr double kEotWait = 3;
constexpr double kLoadRoom = 3;  // seconds a loaded machine may add
constexpr double kTickRoom = 0.05;  // the waits count whole ticks: 12 of them up to 1 ms short

// The header's bound, for the phases a call runs.
double Bound(bool reversal, int round_entries) {
  double transaction = kRetryConnect + 2 * kTimeout + kEotWait;
  double reversal_part = reversal ? kRetryConnect + 2 * kTimeout : 0;
  return round_entries * (kBlockingConnect + 2 * kTimeout) + transaction + reversal_part;
}

enum class Stall { kConnect, kReplyLength, kReplyBody, kEot, kReversalReply, kRoundReply };

struct StallCase {
  const char* name;
  Stall stall;
  double stalled_limit;  // the stalled phase's own limit
  bool reversal;         // a reversal follows
  int round_entries;     // journal entries the round tries first
  int outcome;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

// A listener whose accept queue is full: a further connect never completes.
class FullListener {
 public:
  FullListener() : fd_(OpenLoopbackListener(0, &port_)) {
    // Fills the queue; nobody ever accepts.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~FullListener() {
    close(filler_);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  int fd_ = -1;
  int filler_ = -1;
};

class BlockingBoundTest : public JournalTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  int Call(int port, int kind, const std::string& message) {
    std::string bytes = message;
    return RequestApproval("127.0.0.1", port, kind, bytes.data(), static_cast<int>(bytes.size()),
                           reply_, kTimeout, 1);
  }

  // Journal entries for the reference server, which the round tries first.
  void Pending(int entries) {
    unsigned char key[authlink::kJournalKeySize];
    JournalKeyBytes(key);
    authlink::ReversalJournal journal;
    char problem[128] = "";
    ASSERT_TRUE(authlink::OpenReversalJournal(JournalPath().c_str(), key, &journal, problem,
                                              sizeof problem));
    for (int i = 0; i < entries; ++i) {
      authlink::JournalEntry entry{};
      std::snprintf(entry.server_address, sizeof entry.server_address, "127.0.0.1");
      entry.server_port = server_->port();
      entry.message_kind = 2;
      entry.receive_timeout = kTimeout;
      entry.length = static_cast<int>(DueReversal().size());
      std::memcpy(entry.reversal, DueReversal().data(), DueReversal().size());
      ASSERT_EQ(authlink::StoreReversal(&journal, &entry), authlink::JournalStore::kStored);
    }
    authlink::CloseReversalJournal(&journal);
  }

  void Scripted(ReplyFault first_fault, EotMode first_eot, ReplyFault second_fault) {
    server_->SetScript([=](int index) {
      authlink_sim::Script script;
      script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
      script.fault = index == 0 ? first_fault : index == 1 ? second_fault : ReplyFault::kNone;
      script.eot = index == 0 ? first_eot : EotMode::kSend;
      return script;
    });
  }
};

TEST_P(BlockingBoundTest, StalledPhaseEndsWithinTheStatedBound) {
  const StallCase& c = GetParam();
  const std::string due = DueRequest().substr(1);
  ::testing::internal::CaptureStderr();
  const Clock::time_point start = Clock::now();
  switch (c.stall) {
    case Stall::kConnect: {
      FullListener listener;
      Call(listener.port(), 2, due);
      break;
    }
    case Stall::kReplyLength:
      Scripted(ReplyFault::kNeverAnswer, EotMode::kSend, ReplyFault::kNone);
      Call(server_->port(), kNoReversalKind, kMessage);
      break;
    case Stall::kReplyBody: {
      RawServer raw([](Peer& peer) {
        std::string key;
        if (peer.Handshake(&key) && peer.Send("000048")) peer.WaitForHangUp(10000);
      });
      Call(raw.port(), 2, due);
      break;
    }
    case Stall::kEot:
      Scripted(ReplyFault::kNone, EotMode::kSilent, ReplyFault::kNone);
      Call(server_->port(), kNoReversalKind, kMessage);
      break;
    case Stall::kReversalReply:
      Scripted(ReplyFault::kNone, EotMode::kClose, ReplyFault::kNeverAnswer);
      Call(server_->port(), 2, due);
      break;
    case Stall::kRoundReply:
      Pending(c.round_entries);
      // Connection 0 is the round's: it never answers.
      Scripted(ReplyFault::kNeverAnswer, EotMode::kSend, ReplyFault::kNone);
      Call(server_->port(), kNoReversalKind, kMessage);
      break;
  }
  const double seconds = SecondsSince(start);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(LastOutcome().outcome, c.outcome);
  EXPECT_GE(seconds, c.stalled_limit - kTickRoom);
  EXPECT_LE(seconds, Bound(c.reversal, c.round_entries) + kLoadRoom);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, BlockingBoundTest,
    ::testing::Values(
        StallCase{"Connect", Stall::kConnect, kRetryConnect, false, 0,
                  AUTHLINK_OUTCOME_NOT_CONNECTED},
        StallCase{"ReplyLength", Stall::kReplyLength, kTimeout, false, 0,
                  AUTHLINK_OUTCOME_NO_REPLY},
        StallCase{"ReplyBody", Stall::kReplyBody, kTimeout, false, 0, AUTHLINK_OUTCOME_NO_REPLY},
        StallCase{"Eot", Stall::kEot, kEotWait, false, 0, AUTHLINK_OUTCOME_UNACKNOWLEDGED},
        StallCase{"ReversalReply", Stall::kReversalReply, kTimeout, true, 0,
                  AUTHLINK_OUTCOME_UNACKNOWLEDGED},
        StallCase{"RoundReply", Stall::kRoundReply, kTimeout, false, 1,
                  AUTHLINK_OUTCOME_COMPLETED}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace authlink_test
