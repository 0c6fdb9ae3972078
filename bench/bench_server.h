// The reference server for the approval benchmarks: a fresh key pair, the
// public half and authlink.conf in a scratch folder (settled an hour ago, so
// the client reuses what it loaded; optionally with a reversal journal),
// AUTHLINK_CONFIG pointing there, and the server started with its serving
// thread on the peer's CPU.
#ifndef BENCH_BENCH_SERVER_H
#define BENCH_BENCH_SERVER_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_pinning.h"
#include "sim_server.h"

namespace bench_server {

inline void WriteFile(const std::string& path, const std::string& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

struct BenchServer {
  std::string folder;
  std::string private_pem;
  std::unique_ptr<authlink_sim::Server> server;

  BenchServer() {
    private_pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    folder = mkdtemp(name.data());
    WriteFile(folder + "/server-private.pem", private_pem);
    WriteFile(folder + "/server.pem", authlink_sim::PublicKeyPemOf(private_pem, true));
    UseSettings("authlink.conf", false);
    server = std::make_unique<authlink_sim::Server>(private_pem);
    server->SetThreadStart([] { bench_pinning::PinThisThread(bench_pinning::kPeer); });
    server->Start(0, nullptr);
  }
  ~BenchServer() {
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Writes the settings file `name` (with a reversal journal when asked) and
  // points AUTHLINK_CONFIG at it. Returns the journal's path.
  std::string UseSettings(const std::string& name, bool journal) {
    const std::string conf = folder + "/" + name;
    const std::string journal_name = name + ".journal";
    std::string text = "server_public_key = server.pem\n";
    if (journal) {
      text += "reversal_journal = " + journal_name +
              "\nreversal_journal_key = 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n";
    }
    WriteFile(conf, text);
    const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(folder + "/server.pem", an_hour_ago);
    std::filesystem::last_write_time(conf, an_hour_ago);
    setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
    return folder + "/" + journal_name;
  }

  int port() const { return server->port(); }
};

}  // namespace bench_server

#endif
