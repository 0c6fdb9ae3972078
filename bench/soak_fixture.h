// What the soak benchmarks share: the process's descriptors and resident
// memory, percentiles, the kind 1, 2 and 3 messages of the plain soak, and
// the reference server as a process of its own.
#ifndef BENCH_SOAK_FIXTURE_H
#define BENCH_SOAK_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace soak_fixture {

constexpr char kFs = 0x1C, kEtx = 0x03, kStx = 0x02, kCr = 0x0D;

inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count - 3;  // ".", ".." and the folder's own descriptor
}
inline long ResidentKb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t i = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
  return values[i];
}

// ---- messages ---------------------------------------------------------------
// The reference server answers each request with the caller's own message, so
// these messages are also the replies: none carries a refusal mark.

inline std::string Kind1Message(bool odd_port) {
  std::string m;
  m += kStx;
  if (odd_port) {
    m += "CA";
    m += "0000123456789012";
    m += kFs;
    for (int i = 0; m.size() < 120; ++i) m += static_cast<char>('A' + i % 26);
    m += kEtx;
    m += kCr;
  } else {
    m += "SA";
    m += "0000123456789012";
    m += kFs;
    for (int i = 0; i < 60; ++i) m += static_cast<char>('a' + i % 26);
    for (int f = 0; f < 6; ++f) {
      m += "F" + std::to_string(f);
      m += kFs;
    }
    m += "TAIL";
    m += kEtx;
    m += "\x12\x34";
  }
  return m;
}

inline std::string Kind2Message() {
  std::string m = "0000 NA";
  for (int i = 0; m.size() < 226; ++i) m += static_cast<char>('0' + i % 10);
  const int block = 40;
  m += static_cast<char>(block >> 8);
  m += static_cast<char>(block & 0xFF);
  for (int i = 0; i < block; ++i) m += static_cast<char>(0x80 + i);
  m += kFs;
  m += kEtx;
  m += kCr;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(m.size() - 4));
  m.replace(0, 4, digits);
  return m;
}

inline std::string Kind3Message() {
  // Caller positions are request positions less one.
  std::string m(79, '0');
  m[0] = kStx;
  m.replace(10, 4, "0100");
  for (int i = 14; i < 79; ++i) m[i] = static_cast<char>('A' + i % 26);
  m.replace(42, 2, "00");  // reply bytes 42-43 (the reply is this message): approved
  for (int i = 0; i < 5; ++i) m[50 + 2 * i] = kFs;  // reply field 5 lies between them
  const unsigned char lengths[5] = {0x04, 0x03, 0x02, 0x01, 0x02};
  for (int e = 0; e < 5; ++e) {
    if (e == 4) m += "GROUP008";
    m += static_cast<char>(lengths[e]);
    m += std::string((lengths[e] >> 4) * 10 + (lengths[e] & 15), static_cast<char>('a' + e));
  }
  m += "SECOND08";
  m += "FIVE5";
  m += kEtx;
  m += 'L';
  // Reply bytes 1-4: the number of bytes after the first five, so that the
  // driver's reply copy holds the whole reply.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(m.size() - 5));
  m.replace(1, 4, digits);
  return m;
}

// The reference server as a process of its own (the authlink-sim tool beside
// this program's folder), so that its record of every connection does not
// count in this process's memory. Returns 0 when the tool is not there.
struct SimProcess {
  pid_t pid = -1;
  int port = 0;
  SimProcess(const std::string& folder, const std::string& key_file) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    const std::string tool = std::filesystem::path(self).parent_path().parent_path() / "authlink-sim";
    if (access(tool.c_str(), X_OK) != 0) return;
    const std::string log = folder + "/sim.log";
    pid = fork();
    if (pid == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = open("/dev/null", O_WRONLY);
      dup2(out, 1);
      dup2(null, 2);
      execl(tool.c_str(), tool.c_str(), "--key", key_file.c_str(), "--port", "0", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && port == 0 && pid > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (std::FILE* f = std::fopen(log.c_str(), "r")) {
        unsigned value = 0;
        if (std::fscanf(f, "listening on 127.0.0.1:%u", &value) == 1) port = static_cast<int>(value);
        std::fclose(f);
      }
    }
  }
  ~SimProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace soak_fixture

#endif
