// A full RequestApproval against the reference server on loopback, beside a
// bare TCP exchange of the same byte counts and steps without cryptography:
// client thread CPU time and wall time per transaction, and their ratios.
// BM_JournalOnButEmpty: the same transaction with the reversal journal
// switched on but empty, in blocks alternating with the journal off, for
// the cost of the journal's one stamp check. Client and peer run pinned to
// two different CPUs.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "authlink.h"
#include "bench/bench_clock.h"
#include "bench/bench_pinning.h"
#include "bench/bench_server.h"

namespace {

const std::string kMessage(96, 'M');  // "2" + 96 bytes seal to 112
constexpr int kKeyFrameBytes = 135;
constexpr int kRequestFrameBytes = 6 + 112;
constexpr int kReplyFrameBytes = 6 + 112;

using bench_clock::ThreadCpuSeconds;
using bench_clock::ThreadUserSeconds;
using bench_clock::WallSeconds;

struct Totals {
  double cpu = 0, wall = 0, user = 0;
  long count = 0;
};
Totals approval_totals, bare_totals, nagle_totals, journal_off_totals, journal_on_totals;

void Report(benchmark::State& state, const Totals& totals) {
  state.counters["client_cpu_us"] = totals.cpu / totals.count * 1e6;
  state.counters["wall_us"] = totals.wall / totals.count * 1e6;
  state.counters["client_user_us"] = totals.user / totals.count * 1e6;
}

// ---- the full transaction ---------------------------------------------------

bench_server::BenchServer& TheServer() {
  static bench_server::BenchServer server;
  return server;
}

// One transaction, its clocks added to totals; false when it failed.
bool TimedTransaction(Totals* totals) {
  static const std::string message_text = kMessage;
  std::vector<char> message(message_text.begin(), message_text.end());
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  double cpu = ThreadCpuSeconds(), wall = WallSeconds(), user = ThreadUserSeconds();
  int result = RequestApproval("127.0.0.1", TheServer().port(), 2, message.data(),
                               static_cast<int>(message.size()), reply, 5, 0);
  totals->cpu += ThreadCpuSeconds() - cpu;
  totals->wall += WallSeconds() - wall;
  totals->user += ThreadUserSeconds() - user;
  ++totals->count;
  return result == 112;
}

void BM_RequestApproval(benchmark::State& state) {
  TheServer().UseSettings("authlink.conf", false);
  bench_pinning::PinThisThread(bench_pinning::kClient);
  approval_totals = Totals{};
  for (auto _ : state) {
    if (!TimedTransaction(&approval_totals)) state.SkipWithError("transaction failed");
  }
  bench_pinning::UnpinThisThread();
  Report(state, approval_totals);
}

// Blocks of transactions, the journal off and on in turn: the settings are
// read once per block, the journal's stamp once per transaction.
void BM_JournalOnButEmpty(benchmark::State& state) {
  constexpr int kBlock = 100;
  bench_pinning::PinThisThread(bench_pinning::kClient);
  journal_off_totals = Totals{};
  journal_on_totals = Totals{};
  for (auto _ : state) {
    for (bool journal : {false, true}) {
      const std::string journal_path =
          TheServer().UseSettings(journal ? "journal.conf" : "authlink.conf", journal);
      Totals block;
      Totals* totals = journal ? &journal_on_totals : &journal_off_totals;
      TimedTransaction(&block);  // the settings read afresh, not counted
      for (int i = 0; i < kBlock; ++i) {
        if (!TimedTransaction(totals)) state.SkipWithError("transaction failed");
      }
      if (journal && std::filesystem::exists(journal_path)) {
        state.SkipWithError("the journal is not empty");
      }
    }
  }
  bench_pinning::UnpinThisThread();
  state.counters["off_cpu_us"] = journal_off_totals.cpu / journal_off_totals.count * 1e6;
  state.counters["on_cpu_us"] = journal_on_totals.cpu / journal_on_totals.count * 1e6;
  state.counters["off_wall_us"] = journal_off_totals.wall / journal_off_totals.count * 1e6;
  state.counters["on_wall_us"] = journal_on_totals.wall / journal_on_totals.count * 1e6;
}

// ---- the bare exchange --------------------------------------------------------

bool ReadCount(int fd, int count) {
  char buffer[4096];
  while (count > 0) {
    ssize_t got = recv(fd, buffer, count, 0);
    if (got <= 0) return false;
    count -= static_cast<int>(got);
  }
  return true;
}

// Peer of the bare exchange; delay_acks keeps the kernel from acknowledging
// at once, as a busy server's stack does.
struct BarePeer {
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit BarePeer(bool delay_acks) {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    listen(listen_fd, 16);
    thread = std::thread([this, delay_acks] {
      bench_pinning::PinThisThread(bench_pinning::kPeer);
      std::string reply(kReplyFrameBytes, 'r');
      while (!stop) {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listen_fd, nullptr, nullptr);
        int one = 1, zero = 0;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (delay_acks) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero);
        if (ReadCount(fd, kKeyFrameBytes)) {
          if (delay_acks) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero);
          if (ReadCount(fd, kRequestFrameBytes)) {
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (ReadCount(fd, 1)) send(fd, "\x04", 1, MSG_NOSIGNAL);
          }
        }
        char rest[16];
        while (recv(fd, rest, sizeof rest, 0) > 0) {
        }
        close(fd);
      }
    });
  }
  ~BarePeer() {
    stop = true;
    thread.join();
    close(listen_fd);
  }
};

// The client's side: connect, key frame, request frame, reply frame, ACK,
// EOT, close; the same sends and receives as the transaction.
bool BareExchange(std::uint16_t port, bool nodelay) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  if (nodelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string key(kKeyFrameBytes, 'k'), request(kRequestFrameBytes, 'q');
  char ack = 0x06;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, key.data(), key.size(), MSG_NOSIGNAL) == kKeyFrameBytes &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == kRequestFrameBytes &&
            ReadCount(fd, 6) && ReadCount(fd, kReplyFrameBytes - 6) &&
            send(fd, &ack, 1, MSG_NOSIGNAL) == 1 && ReadCount(fd, 1);
  close(fd);
  return ok;
}

void RunBare(benchmark::State& state, bool delay_acks, bool nodelay, Totals* totals) {
  BarePeer peer(delay_acks);
  bench_pinning::PinThisThread(bench_pinning::kClient);
  *totals = Totals{};
  for (auto _ : state) {
    double cpu = ThreadCpuSeconds(), wall = WallSeconds(), user = ThreadUserSeconds();
    bool ok = BareExchange(peer.port, nodelay);
    totals->cpu += ThreadCpuSeconds() - cpu;
    totals->wall += WallSeconds() - wall;
    totals->user += ThreadUserSeconds() - user;
    ++totals->count;
    if (!ok) state.SkipWithError("bare exchange failed");
  }
  bench_pinning::UnpinThisThread();
  Report(state, *totals);
}

void BM_BareExchange(benchmark::State& state) { RunBare(state, false, true, &bare_totals); }

// Nagle on against a peer that delays its ACKs: does the second send stall?
void BM_BareExchangeNagleDelayedAckPeer(benchmark::State& state) {
  Totals delayed_nodelay;
  if (state.range(0) == 0) {
    RunBare(state, true, false, &nagle_totals);
  } else {
    RunBare(state, true, true, &delayed_nodelay);
  }
}

BENCHMARK(BM_RequestApproval)->UseRealTime();
BENCHMARK(BM_JournalOnButEmpty)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareExchange)->UseRealTime();
BENCHMARK(BM_BareExchangeNagleDelayedAckPeer)->Arg(0)->Arg(1)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (approval_totals.count > 0 && bare_totals.count > 0) {
    double cpu_ratio = (approval_totals.cpu / approval_totals.count) /
                       (bare_totals.cpu / bare_totals.count);
    double wall_ratio = (approval_totals.wall / approval_totals.count) /
                        (bare_totals.wall / bare_totals.count);
    std::printf("ratio RequestApproval / bare exchange: client CPU %.2f, wall %.2f\n", cpu_ratio,
                wall_ratio);
  }
  if (journal_off_totals.count > 0 && journal_on_totals.count > 0) {
    std::printf("ratio journal on but empty / journal off: client CPU %.3f, wall %.3f\n",
                (journal_on_totals.cpu / journal_on_totals.count) /
                    (journal_off_totals.cpu / journal_off_totals.count),
                (journal_on_totals.wall / journal_on_totals.count) /
                    (journal_off_totals.wall / journal_off_totals.count));
  }
  benchmark::Shutdown();
  return 0;
}
