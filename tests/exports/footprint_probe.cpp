// What one process of a terminal pays for libauthlink, for
// scripts/footprint.sh: the resident memory the library adds when it is
// loaded (dlopen) and after one call, the CPU of the first call, of a call
// that reads changed settings and key again and of a warm call, the page
// faults of each, and their allocations. Prints "name value" lines.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/alloc_counter.h"
#include "tests/support/file_times.h"
#include "tools/authlink-sim/sim_openssl.h"
#include "tools/authlink-sim/sim_server.h"

namespace {

using RequestFunction = int (*)(const char*, int, int, char*, int, char*, int, int);

long ResidentKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kilobytes = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kilobytes = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kilobytes;
}

struct Cost {
  double cpu_us;
  long faults;
  long allocations;
};

Cost Call(RequestFunction request, int port) {
  char message[] = "0031 A1 0000123456 TEST PURCHASE 1000";
  char reply[2049];
  rusage before{}, after{};
  timespec start{}, end{};
  getrusage(RUSAGE_THREAD, &before);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  test_support::CountAllocations counter;
  request("127.0.0.1", port, 2, message, static_cast<int>(sizeof message - 1), reply, 5, 0);
  const long allocations = counter.Stop().calls;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  getrusage(RUSAGE_THREAD, &after);
  return {(end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3,
          after.ru_minflt - before.ru_minflt, allocations};
}

// The library is loaded by dlopen, so the harness's calls are not used.
std::string WriteFile(const std::string& folder, const std::string& name,
                      const std::string& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return path;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: footprint_probe LIBRARY\n");
    return 2;
  }
  char folder_name[] = "/tmp/footprint_XXXXXX";
  if (mkdtemp(folder_name) == nullptr) return 1;
  const std::string folder = folder_name;
  const std::string private_pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
  const std::string pem =
      WriteFile(folder, "server.pem", authlink_sim::PublicKeyPemOf(private_pem, true));
  const std::string conf = WriteFile(folder, "authlink.conf", "server_public_key = server.pem\n");
  test_support::Backdate(pem, 60);
  test_support::Backdate(conf, 60);
  setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
  // The server in a child process, so that its memory is not counted.
  int ports[2];
  if (pipe(ports) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(ports[0]);
    authlink_sim::Server server(private_pem);
    std::string error;
    const int port = server.Start(0, &error) ? server.port() : 0;
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    for (;;) pause();  // until the probe is done
  }
  close(ports[1]);
  int port = 0;
  if (child < 0 || read(ports[0], &port, sizeof port) != sizeof port || port == 0) {
    std::fprintf(stderr, "footprint_probe: the server did not start\n");
    return 1;
  }

  const long before_load = ResidentKilobytes();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "footprint_probe: %s\n", dlerror());
    return 1;
  }
  const long after_load = ResidentKilobytes();
  auto request = reinterpret_cast<RequestFunction>(dlsym(library, "RequestApproval"));
  const Cost first = Call(request, port);
  const long after_call = ResidentKilobytes();

  std::vector<double> warm, reread;
  long warm_faults = 0, warm_allocations = 0, reread_allocations = 0;
  for (int i = 0; i < 40; ++i) {
    const Cost cost = Call(request, port);
    warm.push_back(cost.cpu_us);
    warm_faults = cost.faults;
    warm_allocations = std::max(warm_allocations, cost.allocations);
  }
  for (int i = 0; i < 40; ++i) {
    // Written anew (and so not settled): the call reads settings and key again.
    WriteFile(folder, "authlink.conf", "server_public_key = server.pem\n");
    const Cost cost = Call(request, port);
    reread.push_back(cost.cpu_us);
    reread_allocations = std::max(reread_allocations, cost.allocations);
  }
  std::printf("rss_load_kb %ld\n", after_load - before_load);
  std::printf("rss_call_kb %ld\n", after_call - before_load);
  std::printf("first_cpu_us %.1f\n", first.cpu_us);
  std::printf("reread_cpu_us %.1f\n", Median(reread));
  std::printf("warm_cpu_us %.1f\n", Median(warm));
  std::printf("first_faults %ld\n", first.faults);
  std::printf("warm_faults %ld\n", warm_faults);
  std::printf("allocations_counted %d\n", test_support::AllocationsCounted() ? 1 : 0);
  std::printf("first_allocations %ld\n", first.allocations);
  std::printf("warm_allocations %ld\n", warm_allocations);
  std::printf("reread_allocations %ld\n", reread_allocations);
  dlclose(library);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::remove(conf.c_str());
  std::remove(pem.c_str());
  rmdir(folder.c_str());
  return 0;
}
