// A successful RequestApproval against the reference server on loopback with
// ConnectRetry off and on, in the same run: the retry loop must not cost a
// successful call more than the connect itself (goal: within 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "authlink.h"
#include "bench/bench_clock.h"
#include "sim_server.h"

namespace {

const std::string kMessage(96, 'M');
constexpr int kSealedReply = 112;  // "2" + 96 bytes seal to 112

struct Totals {
  double wall = 0, cpu = 0;
  long count = 0;
  double PerCall() const { return count > 0 ? wall / count : 0; }
};
Totals retry_totals[2];

// The server key as hexadecimal numbers in the settings file, written an
// hour ago so that the client reuses the key it loaded.
struct ConnectSetup {
  std::filesystem::path folder;
  std::unique_ptr<authlink_sim::Server> server;
  ConnectSetup() {
    std::string pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
    std::string modulus, exponent;
    authlink_sim::PublicNumbersHexOf(pem, &modulus, &exponent);
    folder = std::filesystem::temp_directory_path() /
             ("bench_connect_" + std::to_string(std::chrono::steady_clock::now()
                                                    .time_since_epoch().count()));
    std::filesystem::create_directory(folder);
    const std::string conf = (folder / "authlink.conf").string();
    if (std::FILE* file = std::fopen(conf.c_str(), "wb")) {
      std::fprintf(file, "server_public_key_modulus = %s\nserver_public_key_exponent = %s\n",
                   modulus.c_str(), exponent.c_str());
      std::fclose(file);
    }
    std::filesystem::last_write_time(
        conf, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
    server = std::make_unique<authlink_sim::Server>(pem);
    server->Start(0, nullptr);
  }
  ~ConnectSetup() {
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_SuccessfulCall(benchmark::State& state) {
  static ConnectSetup setup;
  const int retry = static_cast<int>(state.range(0));
  std::vector<char> message(kMessage.begin(), kMessage.end());
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  Totals& totals = retry_totals[retry];
  totals = Totals{};
  // The clocks are read as bench_approval reads them (the thread's usage last
  // before the call, its CPU clock first after it): scripts/bench-syscalls.sh
  // finds each call between the two.
  for (auto _ : state) {
    const double cpu = bench_clock::ThreadCpuSeconds(), wall = bench_clock::WallSeconds();
    bench_clock::ThreadUserSeconds();
    int result = RequestApproval("127.0.0.1", setup.server->port(), 2, message.data(),
                                 static_cast<int>(message.size()), reply, 5, retry);
    totals.cpu += bench_clock::ThreadCpuSeconds() - cpu;
    totals.wall += bench_clock::WallSeconds() - wall;
    ++totals.count;
    if (result != kSealedReply) state.SkipWithError("transaction failed");
  }
  state.counters["wall_us"] = totals.PerCall() * 1e6;
  state.counters["client_cpu_us"] = totals.count > 0 ? totals.cpu / totals.count * 1e6 : 0;
}

BENCHMARK(BM_SuccessfulCall)->ArgName("ConnectRetry")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (retry_totals[0].count > 0 && retry_totals[1].count > 0) {
    const double off = retry_totals[0].PerCall(), on = retry_totals[1].PerCall();
    std::printf("ConnectRetry on / off: wall %.2f, on - off %+.3f ms a call (goal: within 1 ms)\n",
                on / off, (on - off) * 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
