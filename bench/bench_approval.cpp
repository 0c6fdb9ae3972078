// A full RequestApproval against the reference server on loopback, beside a
// bare exchange that talks to the same server without any work of its own:
// client thread CPU time, wall time and sleeps per transaction, and their
// ratios. Client and peer run pinned to two different CPUs.
//
// The bare exchange replays one real transaction. Its bytes are what the
// reference server recorded of a RequestApproval made at the start: the key
// frame (under the server's RSA key) and the sealed request. The bare client
// opens a socket with TCP_NODELAY and a receive limit, connects, sends the
// two recorded frames in two sends, reads the reply frame (its six length
// digits, then the body they announce), sends ACK, reads the EOT and closes.
// The server decrypts the same session key, unseals the same request and
// seals the same reply as for the real client, so the peer's work and its
// delays are the same on both sides, and what differs is the client's own
// work: the settings and key check, the session key and RSA, sealing and
// unsealing, and its system calls.
//
// On loopback a client's sends run the server's receive path and its
// wake-up on the client's CPU, and waking a server whose CPU has fallen idle
// costs several us more in a virtual machine. Back to back, whatever the
// client computes lets the server fall idle first: a bare client that only
// spins 8 us before it connects costs 12 us more CPU, against 8 us with the
// transactions 1 ms apart, where the server is idle at every connect for
// both alike, as between a terminal's transactions. The goal figure is the
// latter.
//
// - BM_ApprovalVsBare/pause_us:1000: the two in turn, batch by batch (so that
//   the machine's drift falls on both alike), 1 ms apart: the goal figure;
//   /pause_us:0 the same back to back.
// - BM_RequestApproval, BM_BareExchange: each on its own, back to back (for
//   scripts/bench-syscalls.sh, which counts their system calls).
// - BM_BareExchangeInstantPeer/D: the same bare client against a peer that
//   does no cryptography and answers D us after the request came (spinning),
//   at once for D = 0. The figure used before this comparison was D = 0:
//   the client sleeps far less there, and seldom has to wake its peer.
// - BM_BareExchangeNagleDelayedAckPeer: Nagle on against a peer that delays
//   its ACKs: does the second send stall?
// - BM_JournalOnButEmpty: the transaction with the reversal journal switched
//   on but empty, in blocks alternating with the journal off, for the cost of
//   the journal's one stamp check.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "authlink.h"
#include "bench/bare_exchange.h"
#include "bench/bench_clock.h"
#include "bench/bench_pinning.h"
#include "bench/bench_server.h"

namespace {

const std::string kMessage(96, 'M');  // "2" + 96 bytes seal to 112
constexpr int kSealedReply = 112;
constexpr int kLengthDigits = 6;

using bare_exchange::ReadInto;
using bare_exchange::SendWhole;
using bench_clock::Stopwatch;
using bench_clock::Totals;
using bench_clock::WallSeconds;

Totals g_approval, g_bare, g_instant, g_in_turn[2][2], g_journal[2];
double g_bare_reply_wait = 0, g_instant_reply_wait = 0;  // seconds, summed

void Report(benchmark::State& state, const Totals& totals) {
  state.counters["client_cpu_us"] = totals.CpuUs();
  state.counters["wall_us"] = totals.WallUs();
  state.counters["client_user_us"] = totals.UserUs();
  state.counters["client_sleeps"] = totals.SleepsPerCall();
}

bench_server::BenchServer& TheServer() {
  static bench_server::BenchServer server;
  return server;
}

// One transaction, its clocks added to totals; false when it failed.
bool TimedTransaction(Totals* totals) {
  std::vector<char> message(kMessage.begin(), kMessage.end());
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  const Stopwatch watch;
  const int result = RequestApproval("127.0.0.1", TheServer().port(), 2, message.data(),
                                     static_cast<int>(message.size()), reply, 5, 0);
  watch.AddTo(totals);
  return result == kSealedReply;
}

// ---- the bare exchange --------------------------------------------------------

// The two frames of one real transaction as the server received them.
struct Recording {
  std::string key_frame;
  std::string request_frame;
};

const Recording& TheRecording() {
  static const Recording recording = [] {
    TheServer().UseSettings("authlink.conf", false);
    authlink_sim::Server& server = *TheServer().server;
    const std::size_t before = server.Records().size();
    Totals ignored;
    Recording made;
    if (TimedTransaction(&ignored) && server.WaitForRecords(before + 1, 5000)) {
      const authlink_sim::Record record = server.Records()[before];
      if (record.eot_sent) made = {record.key_frame, record.request_frame};
    }
    return made;
  }();
  return recording;
}

// The bare client: connect, the two recorded frames, the reply frame, ACK,
// EOT, close. Adds the wait from the request's send to the reply's length
// digits to *reply_wait.
bool BareExchange(std::uint16_t port, const Recording& frames, bool nodelay, double* reply_wait) {
  const int fd = bare_exchange::ConnectLoopback(port, nodelay);
  char reply[2048 + 1];
  bool ok = fd >= 0 && SendWhole(fd, frames.key_frame) && SendWhole(fd, frames.request_frame);
  const double sent = WallSeconds();
  ok = ok && ReadInto(fd, reply, kLengthDigits);
  *reply_wait += WallSeconds() - sent;
  reply[kLengthDigits] = '\0';
  const int length = ok ? std::atoi(reply) : 0;
  const char ack = 0x06;
  ok = ok && length > 0 && length <= 2048 && ReadInto(fd, reply, length) &&
       send(fd, &ack, 1, MSG_NOSIGNAL) == 1 && ReadInto(fd, reply, 1) && reply[0] == 0x04;
  if (fd >= 0) close(fd);
  return ok;
}

// One bare exchange, its clocks added to totals.
bool TimedBareExchange(std::uint16_t port, bool nodelay, Totals* totals, double* reply_wait) {
  const Recording& frames = TheRecording();
  const Stopwatch watch;
  const bool ok = BareExchange(port, frames, nodelay, reply_wait);
  watch.AddTo(totals);
  return ok;
}

// ---- the benchmarks -------------------------------------------------------------

// pause_us between transactions, outside the clocks: 0 runs them back to
// back; 1000 lets the server and both CPUs fall idle first, as between a
// terminal's transactions.
void BM_ApprovalVsBare(benchmark::State& state) {
  constexpr int kBatch = 32;
  const int pause_us = static_cast<int>(state.range(0));
  TheServer().UseSettings("authlink.conf", false);
  if (TheRecording().key_frame.empty()) return state.SkipWithError("no transaction recorded");
  bench_pinning::PinThisThread(bench_pinning::kClient);
  Totals* in_turn = g_in_turn[pause_us > 0];
  in_turn[0] = in_turn[1] = Totals{};
  double reply_wait = 0;
  long call = 0;
  for (auto _ : state) {
    bench_clock::PauseBetweenCalls(state, pause_us);
    const bool bare = call++ / kBatch % 2 != 0;
    const bool ok = bare ? TimedBareExchange(TheServer().port(), true, &in_turn[1], &reply_wait)
                         : TimedTransaction(&in_turn[0]);
    if (!ok) state.SkipWithError("transaction failed");
  }
  bench_pinning::UnpinThisThread();
  state.counters["ours_cpu_us"] = in_turn[0].CpuUs();
  state.counters["bare_cpu_us"] = in_turn[1].CpuUs();
  state.counters["ours_sleeps"] = in_turn[0].SleepsPerCall();
  state.counters["bare_sleeps"] = in_turn[1].SleepsPerCall();
  state.counters["cpu_ratio"] = in_turn[1].CpuUs() > 0 ? in_turn[0].CpuUs() / in_turn[1].CpuUs() : 0;
}

void BM_RequestApproval(benchmark::State& state) {
  TheServer().UseSettings("authlink.conf", false);
  bench_pinning::PinThisThread(bench_pinning::kClient);
  g_approval = Totals{};
  for (auto _ : state) {
    if (!TimedTransaction(&g_approval)) state.SkipWithError("transaction failed");
  }
  bench_pinning::UnpinThisThread();
  Report(state, g_approval);
}

void BM_BareExchange(benchmark::State& state) {
  if (TheRecording().key_frame.empty()) return state.SkipWithError("no transaction recorded");
  bench_pinning::PinThisThread(bench_pinning::kClient);
  g_bare = Totals{};
  g_bare_reply_wait = 0;
  for (auto _ : state) {
    if (!TimedBareExchange(TheServer().port(), true, &g_bare, &g_bare_reply_wait)) {
      state.SkipWithError("bare exchange failed");
    }
  }
  bench_pinning::UnpinThisThread();
  Report(state, g_bare);
  state.counters["reply_wait_us"] = g_bare_reply_wait / g_bare.count * 1e6;
}

void RunInstant(benchmark::State& state, int reply_delay_us, bool delay_acks, bool nodelay,
                Totals* totals, double* reply_wait) {
  if (TheRecording().key_frame.empty()) return state.SkipWithError("no transaction recorded");
  const Recording& frames = TheRecording();
  const bare_exchange::Sizes sizes = {static_cast<int>(frames.key_frame.size()),
                                      static_cast<int>(frames.request_frame.size()),
                                      kLengthDigits + kSealedReply};
  bare_exchange::BarePeer peer(sizes, delay_acks, reply_delay_us);
  bench_pinning::PinThisThread(bench_pinning::kClient);
  *totals = Totals{};
  *reply_wait = 0;
  for (auto _ : state) {
    if (!TimedBareExchange(peer.port(), nodelay, totals, reply_wait)) {
      state.SkipWithError("bare exchange failed");
    }
  }
  bench_pinning::UnpinThisThread();
  Report(state, *totals);
  state.counters["reply_wait_us"] = *reply_wait / totals->count * 1e6;
}

void BM_BareExchangeInstantPeer(benchmark::State& state) {
  Totals delayed;
  double wait = 0;
  const int delay_us = static_cast<int>(state.range(0));
  if (delay_us == 0) return RunInstant(state, 0, false, true, &g_instant, &g_instant_reply_wait);
  RunInstant(state, delay_us, false, true, &delayed, &wait);
}

void BM_BareExchangeNagleDelayedAckPeer(benchmark::State& state) {
  Totals totals;
  double wait = 0;
  RunInstant(state, 0, true, state.range(0) != 0, &totals, &wait);
}

// Blocks of transactions, the journal off and on in turn: the settings are
// read once per block, the journal's stamp once per transaction.
void BM_JournalOnButEmpty(benchmark::State& state) {
  constexpr int kBlock = 100;
  bench_pinning::PinThisThread(bench_pinning::kClient);
  g_journal[0] = g_journal[1] = Totals{};
  for (auto _ : state) {
    for (bool journal : {false, true}) {
      const std::string journal_path =
          TheServer().UseSettings(journal ? "journal.conf" : "authlink.conf", journal);
      Totals block;
      TimedTransaction(&block);  // the settings read afresh, not counted
      for (int i = 0; i < kBlock; ++i) {
        if (!TimedTransaction(&g_journal[journal])) state.SkipWithError("transaction failed");
      }
      if (journal && std::filesystem::exists(journal_path)) {
        state.SkipWithError("the journal is not empty");
      }
    }
  }
  bench_pinning::UnpinThisThread();
  state.counters["off_cpu_us"] = g_journal[0].CpuUs();
  state.counters["on_cpu_us"] = g_journal[1].CpuUs();
  state.counters["off_wall_us"] = g_journal[0].WallUs();
  state.counters["on_wall_us"] = g_journal[1].WallUs();
}

BENCHMARK(BM_ApprovalVsBare)->ArgName("pause_us")->Arg(0)->Arg(1000)->UseRealTime()->Iterations(4096);
BENCHMARK(BM_RequestApproval)->UseRealTime();
BENCHMARK(BM_BareExchange)->UseRealTime();
BENCHMARK(BM_BareExchangeInstantPeer)->ArgName("delay_us")->Arg(0)->Arg(20)->Arg(50)->Arg(100)
    ->UseRealTime();
BENCHMARK(BM_BareExchangeNagleDelayedAckPeer)->Arg(0)->Arg(1)->UseRealTime()->Iterations(50);
BENCHMARK(BM_JournalOnButEmpty)->UseRealTime()->Iterations(20);

void PrintRatio(const char* what, const Totals& ours, const Totals& bare) {
  if (ours.count == 0 || bare.count == 0) return;
  std::printf("ratio RequestApproval / %s: client CPU %.2f, wall %.2f, sleeps %.2f vs %.2f\n",
              what, ours.CpuUs() / bare.CpuUs(), ours.WallUs() / bare.WallUs(),
              ours.SleepsPerCall(), bare.SleepsPerCall());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintRatio("bare exchange, in turn, back to back", g_in_turn[0][0], g_in_turn[0][1]);
  PrintRatio("bare exchange, in turn, 1 ms apart (the goal figure)", g_in_turn[1][0],
             g_in_turn[1][1]);
  PrintRatio("bare exchange, runs apart", g_approval, g_bare);
  PrintRatio("bare exchange against the instant peer", g_approval, g_instant);
  if (g_bare.count > 0 && g_instant.count > 0) {
    std::printf("reply wait of the bare client: reference server %.1f us, instant peer %.1f us\n",
                g_bare_reply_wait / g_bare.count * 1e6,
                g_instant_reply_wait / g_instant.count * 1e6);
  }
  if (g_journal[0].count > 0 && g_journal[1].count > 0) {
    std::printf("ratio journal on but empty / journal off: client CPU %.3f, wall %.3f\n",
                g_journal[1].CpuUs() / g_journal[0].CpuUs(),
                g_journal[1].WallUs() / g_journal[0].WallUs());
  }
  benchmark::Shutdown();
  return 0;
}
