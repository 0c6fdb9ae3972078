// The reference server for the approval benchmarks: a fresh key pair, its
// public half in a scratch folder (as a key file, or as numbers in the
// settings), settings files there settled an hour ago so that the client
// reuses what it loaded, and the server started with its serving thread on
// the peer's CPU.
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

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, got);
    }
    std::fclose(file);
  }
  return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

inline void SettleAnHourAgo(const std::string& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// kKeyFile: "server_public_key = server.pem" (two file stamps a call);
// kNumbers: the modulus and exponent in the settings file itself (one).
enum class KeyForm { kKeyFile, kNumbers };

struct BenchServer {
  std::string folder;
  std::string private_pem;
  std::string key_setting;  // the settings line(s) that give the server key
  std::unique_ptr<authlink_sim::Server> server;

  explicit BenchServer(KeyForm form = KeyForm::kKeyFile) {
    private_pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    folder = mkdtemp(name.data());
    WriteFile(Path("server-private.pem"), private_pem);
    WriteFile(Path("server.pem"), authlink_sim::PublicKeyPemOf(private_pem, true));
    SettleAnHourAgo(Path("server.pem"));
    if (form == KeyForm::kKeyFile) {
      key_setting = "server_public_key = server.pem\n";
    } else {
      std::string modulus, exponent;
      authlink_sim::PublicNumbersHexOf(private_pem, &modulus, &exponent);
      key_setting = "server_public_key_modulus = " + modulus +
                    "\nserver_public_key_exponent = " + exponent + "\n";
    }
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

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // Writes the settings file `name`: the server key, then the extra lines;
  // one that holds them already is left as it is, so that the client keeps
  // what it read. Returns its path.
  std::string WriteSettings(const std::string& name, const std::string& extra = "") const {
    const std::string conf = Path(name);
    if (ReadFile(conf) != key_setting + extra) {
      WriteFile(conf, key_setting + extra);
      SettleAnHourAgo(conf);
    }
    return conf;
  }

  static void Use(const std::string& conf) { setenv("AUTHLINK_CONFIG", conf.c_str(), 1); }

  // Writes the settings file `name` (with a reversal journal when asked) and
  // points AUTHLINK_CONFIG at it. Returns the journal's path.
  std::string UseSettings(const std::string& name, bool journal) const {
    const std::string journal_name = name + ".journal";
    Use(WriteSettings(name, journal ? "reversal_journal = " + journal_name +
                                          "\nreversal_journal_key = "
                                          "0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
                                    : ""));
    return Path(journal_name);
  }

  int port() const { return server->port(); }
};

}  // namespace bench_server

#endif
