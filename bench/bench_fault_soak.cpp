// Fault soaks of the approval client against the reference server.
//
// BM_FaultSoak: 2,000 transactions, journal off, each with a fault mode drawn
// at random on its own connection (reply faults, EOT faults, slow and silent
// servers). For every failed acknowledgement after a reply that was no
// refusal, the next connection the server sees must carry that
// transaction's reversal byte for byte, as laid out by hand for the reversal
// tests (not as the library's builders make it); the run counts what
// arrived and what was lost, and any second connection that should not have
// come.
//
// BM_JournalFaultSoak: 2,000 kind-2 transactions, journal on, with faults
// drawn at random for every connection: the transaction's, its reversal's
// and those of the journal's rounds. Once the server behaves again, every
// reversal that was due must have reached it (answered) at least once: the
// run counts the due, the lost (must be 0) and the duplicates.
//
// Run: scripts/bench.sh FaultSoak   (a few minutes; not part of the tests)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "authlink.h"
#include "bench/bench_server.h"
#include "bench/soak_fixture.h"
#include "tests/reversal/reversal_messages.h"

namespace {

constexpr int kBufferSize = AUTHLINK_REPLY_BUFFER_SIZE;
using soak_fixture::OpenDescriptors;
using soak_fixture::ResidentKb;

// Sends the client's stderr to /dev/null (its lines are expected here);
// returns what to restore.
int QuietStderr() {
  std::fflush(stderr);
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  close(null);
  return saved;
}

void RestoreStderr(int saved) {
  dup2(saved, 2);
  close(saved);
}

// The entry of a table of weighted entries that one draw picks.
template <typename Entry, std::size_t kCount>
const Entry& Draw(const Entry (&table)[kCount], std::mt19937& random) {
  int total_weight = 0;
  for (const Entry& entry : table) total_weight += entry.weight;
  int pick = static_cast<int>(random() % static_cast<unsigned>(total_weight));
  const Entry* entry = table;
  while (pick >= entry->weight) pick -= (entry++)->weight;
  return *entry;
}

// A transaction's message, the server's reply, and the reversal laid out by
// hand that a failed acknowledgement must bring.
struct Golden {
  std::string message;  // as the terminal hands it over
  std::string reply;
  std::string reversal;
};

Golden Kind1Golden(bool odd_port) {
  using namespace authlink_test;
  if (odd_port) return {OddRequest("CA").substr(1), OddReply(), OddCaReversal()};
  return {EvenRequest("SA").substr(1), EvenReply(), EvenSaReversal()};
}

Golden Kind2Golden(const std::string& block = "abc") {
  using namespace authlink_test;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", 173 + static_cast<int>(block.size()));
  return {Kind2Request("NA", block).substr(1), Kind2Reply(), Kind2Reversal(digits, block)};
}

Golden Kind3Golden() {
  using namespace authlink_test;
  return {Kind3Request("0100", kMainElements).substr(1), Kind3Reply("FIELD5"),
          MainKind3Reversal()};
}

// The server with a script for the first connection of the next transaction;
// the connections after it (its reversal) are served normally.
struct FirstConnections {
  bench_server::BenchServer server;
  std::mutex mutex;
  authlink_sim::Script first;
  bool first_taken = true;

  FirstConnections() {
    server.server->SetScript([this](int) {
      std::lock_guard<std::mutex> lock(mutex);
      if (first_taken) return authlink_sim::Script();
      first_taken = true;
      return first;
    });
  }
  void NextTransaction(const authlink_sim::Script& script) {
    std::lock_guard<std::mutex> lock(mutex);
    first = script;
    first_taken = false;
  }
};

FirstConnections& TheFirstConnections() {
  static FirstConnections setup;
  return setup;
}

// ---- BM_FaultSoak -------------------------------------------------------------

struct FaultMode {
  const char* name;
  int weight;
  authlink_sim::ReplyFault fault;
  authlink_sim::EotMode eot;
  int eot_delay_ms;
  bool one_byte_per_send;
  bool ack_fails;   // the reply arrives, the acknowledgement fails
  bool completes;
};

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;
const FaultMode kModes[] = {
    {"none", 240, ReplyFault::kNone, EotMode::kSend, 0, false, false, true},
    {"one byte per send", 40, ReplyFault::kNone, EotMode::kSend, 0, true, false, true},
    {"EOT with extra bytes", 40, ReplyFault::kNone, EotMode::kSendWithExtra, 0, false, false, true},
    {"bad padding", 50, ReplyFault::kBadPadding, EotMode::kSend, 0, false, false, false},
    {"body not whole blocks", 50, ReplyFault::kNotBlockMultiple, EotMode::kSend, 0, false, false, false},
    {"length field 999999", 50, ReplyFault::kLengthField, EotMode::kSend, 0, false, false, false},
    {"close after key frame", 50, ReplyFault::kCloseAfterKeyFrame, EotMode::kSend, 0, false, false, false},
    {"reset at accept", 50, ReplyFault::kCloseAtAccept, EotMode::kSend, 0, false, false, false},
    {"never answer", 5, ReplyFault::kNeverAnswer, EotMode::kSend, 0, false, false, false},
    {"close instead of EOT", 180, ReplyFault::kNone, EotMode::kClose, 0, false, true, false},
    {"other byte instead of EOT", 180, ReplyFault::kNone, EotMode::kOtherByte, 0, false, true, false},
    {"EOT too late", 5, ReplyFault::kNone, EotMode::kDelayed, 3500, false, true, false},
    {"no EOT at all", 5, ReplyFault::kNone, EotMode::kSilent, 0, false, true, false},
};

void BM_FaultSoak(benchmark::State& state) {
  FirstConnections& setup = TheFirstConnections();
  setup.server.UseSettings("authlink.conf", false);
  const int port = setup.server.port();
  const Golden golden[3] = {Kind1Golden(port % 2 != 0), Kind2Golden(), Kind3Golden()};
  std::mt19937 random(20261222);
  char reply[kBufferSize];

  long ack_failures = 0, reversals_arrived = 0, reversals_lost = 0, reversals_wrong = 0;
  long unexpected_connections = 0, wrong_results = 0;
  std::size_t records = setup.server.server->Records().size();
  // The client's one line per unsealing failure, expected here, is dropped.
  const int saved_stderr = QuietStderr();
  const int fds_before = OpenDescriptors();
  const long rss_before = ResidentKb();
  for (auto _ : state) {
    const FaultMode* mode = &Draw(kModes, random);
    const int kind = static_cast<int>(random() % 3) + 1;
    authlink_sim::Script script;
    script.fault = mode->fault;
    script.length_field = "999999";
    script.eot = mode->eot;
    script.eot_delay_ms = mode->eot_delay_ms;
    script.one_byte_per_send = mode->one_byte_per_send;
    const std::string reply_text = golden[kind - 1].reply;
    script.reply = [reply_text](const std::string&) { return reply_text; };
    setup.NextTransaction(script);

    const std::string& text = golden[kind - 1].message;
    std::vector<char> message(text.begin(), text.end());
    const int result = RequestApproval("127.0.0.1", port, kind, message.data(),
                                       static_cast<int>(message.size()), reply, 1, 0);
    if ((result > 0) != mode->completes) ++wrong_results;
    const std::size_t want = records + (mode->ack_fails ? 2 : 1);
    setup.server.server->WaitForRecords(want, 5000);
    // A later connection may still be under way: give it a moment to show.
    if (!mode->ack_fails) setup.server.server->WaitForRecords(want + 1, 20);
    const std::vector<authlink_sim::Record> seen = setup.server.server->Records();
    if (mode->ack_fails) {
      ++ack_failures;
      if (seen.size() >= want) {
        const authlink_sim::Record& reversal = seen[want - 1];
        if (reversal.request_ok && reversal.request == golden[kind - 1].reversal) {
          ++reversals_arrived;
        } else {
          ++reversals_wrong;
        }
      } else {
        ++reversals_lost;
      }
    }
    if (seen.size() > want) unexpected_connections += static_cast<long>(seen.size() - want);
    records = seen.size();
  }
  const int fds_after = OpenDescriptors();
  const long rss_after = ResidentKb();
  RestoreStderr(saved_stderr);
  state.counters["ack_failures"] = static_cast<double>(ack_failures);
  state.counters["reversals_arrived"] = static_cast<double>(reversals_arrived);
  state.counters["reversals_lost"] = static_cast<double>(reversals_lost);
  state.counters["reversals_wrong"] = static_cast<double>(reversals_wrong);
  state.counters["unexpected_conns"] = static_cast<double>(unexpected_connections);
  state.counters["wrong_results"] = static_cast<double>(wrong_results);
  state.counters["fds_before"] = fds_before;
  state.counters["fds_after"] = fds_after;
  // The server runs in this process here and keeps every connection's record.
  state.counters["rss_kb_before"] = static_cast<double>(rss_before);
  state.counters["rss_kb_after"] = static_cast<double>(rss_after);
  if (reversals_lost + reversals_wrong + unexpected_connections + wrong_results > 0) {
    state.SkipWithError("reversals lost or results wrong");
  }
}

// ---- BM_JournalFaultSoak --------------------------------------------------------

struct ConnectionFault {
  int weight;
  authlink_sim::ReplyFault fault;
  authlink_sim::EotMode eot;
};

// Drawn for every connection; the first two leave a transaction's reversal
// due, the next four fail a reversal's (or a round's) connection.
const ConnectionFault kConnectionFaults[] = {
    {400, ReplyFault::kNone, EotMode::kSend},
    {250, ReplyFault::kNone, EotMode::kClose},
    {100, ReplyFault::kNone, EotMode::kOtherByte},
    {80, ReplyFault::kCloseAtAccept, EotMode::kSend},
    {60, ReplyFault::kCloseAfterKeyFrame, EotMode::kSend},
    {80, ReplyFault::kResetAfterRequest, EotMode::kSend},
    {20, ReplyFault::kBadPadding, EotMode::kSend},
    {5, ReplyFault::kNeverAnswer, EotMode::kSend},
};

std::string Block(long transaction) {
  char text[32];
  std::snprintf(text, sizeof text, "J%07ld", transaction);
  return text;
}

void BM_JournalFaultSoak(benchmark::State& state) {
  bench_server::BenchServer& bench = TheFirstConnections().server;
  authlink_sim::Server& server = *bench.server;
  const std::string journal = bench.UseSettings("journal-soak.conf", true);
  std::remove(journal.c_str());
  auto faulty = std::make_shared<std::atomic<bool>>(true);
  auto random = std::make_shared<std::mt19937>(20261223);
  server.SetScript([faulty, random](int) {
    authlink_sim::Script script;
    script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
    script.hold_ms = 1500;
    if (!*faulty) return script;
    const ConnectionFault& f = Draw(kConnectionFaults, *random);
    script.fault = f.fault;
    script.eot = f.eot;
    return script;
  });
  const std::size_t records_before = server.Records().size();
  const int saved_stderr = QuietStderr();
  std::vector<std::string> due;
  long delivered_at_once = 0, kept = 0, lost = 0, max_pending = 0;
  char reply[kBufferSize];
  long n = 0;
  for (auto _ : state) {
    const Golden golden = Kind2Golden(Block(n++));
    std::string message = golden.message;
    RequestApproval("127.0.0.1", bench.port(), 2, message.data(),
                    static_cast<int>(message.size()), reply, 1, 0);
    AuthlinkOutcome outcome{};
    AuthlinkGetOutcome(&outcome, sizeof outcome);
    if (outcome.reversal == AUTHLINK_REVERSAL_DELIVERED) ++delivered_at_once;
    if (outcome.reversal == AUTHLINK_REVERSAL_PENDING) ++kept;
    if (outcome.reversal == AUTHLINK_REVERSAL_LOST) ++lost;
    if (outcome.reversal == AUTHLINK_REVERSAL_DELIVERED ||
        outcome.reversal == AUTHLINK_REVERSAL_PENDING) {
      due.push_back(golden.reversal);
    }
    if (outcome.pending_reversals > max_pending) max_pending = outcome.pending_reversals;
  }
  // The server behaves again: what is still pending goes now.
  *faulty = false;
  int pending = -1;
  for (int round = 0; round < 10 && pending != 0; ++round) pending = AuthlinkSendPendingReversals();
  RestoreStderr(saved_stderr);
  std::map<std::string, int> answered;
  const std::vector<authlink_sim::Record> records = server.Records();
  for (std::size_t i = records_before; i < records.size(); ++i) {
    if (records[i].reversal && records[i].reply_sent) ++answered[records[i].request];
  }
  long missing = 0, duplicates = 0;
  for (const std::string& reversal : due) {
    const auto found = answered.find(reversal);
    if (found == answered.end()) {
      ++missing;
    } else {
      duplicates += found->second - 1;
    }
  }
  state.counters["reversals_due"] = static_cast<double>(due.size());
  state.counters["delivered_at_once"] = static_cast<double>(delivered_at_once);
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["lost"] = static_cast<double>(lost + missing);
  state.counters["duplicates"] = static_cast<double>(duplicates);
  state.counters["max_pending"] = static_cast<double>(max_pending);
  state.counters["pending_at_end"] = pending;
  std::printf("journal fault soak: %zu reversals due, %ld delivered at once, %ld kept, "
              "%ld lost, %ld duplicates, at most %ld pending\n",
              due.size(), delivered_at_once, kept, lost + missing, duplicates, max_pending);
  if (lost + missing > 0 || pending != 0) state.SkipWithError("reversals lost");
}

BENCHMARK(BM_FaultSoak)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalFaultSoak)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
