// Unloading the codec wipes the settings it keeps: in a child process a
// private copy of the library is loaded, makes a container (so the kept
// keys fill its data), and the process exits; a handler that runs after the
// library's own clean-up finds the library's writable data as it was right
// after loading.
#include <dlfcn.h>
#include <link.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "inkcodec.h"
#include "tests/support/ink_test_settings.h"
#include "tests/support/module_memory.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char kCopyName[] = "libinkcodec-unload-copy.so";

// The writable segments of the loaded copy, one after the other.
Bytes CopyData() {
  Bytes data;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, kCopyName) == nullptr) return 0;
        Bytes* bytes = static_cast<Bytes*>(out);
        for (const Bytes& segment : test_support::WritableSegments(*info)) {
          bytes->insert(bytes->end(), segment.begin(), segment.end());
        }
        return 0;
      },
      &data);
  return data;
}

Bytes g_after_loading;

// Runs after the copy's clean-up: the exit status says what it found.
void CompareAtExit() { _exit(CopyData() == g_after_loading ? 0 : 13); }

// The child's work; its exit status is the verdict (0: wiped).
[[noreturn]] void LoadUseAndExit(const std::string& copy) {
  std::atexit(CompareAtExit);  // before loading: runs after the copy's handlers
  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(10);
  using Make = int (*)(unsigned char*, const char*);
  const Make make = reinterpret_cast<Make>(dlsym(library, "TORVA_KEPA_MAKE"));
  if (make == nullptr) _exit(11);
  g_after_loading = CopyData();
  if (g_after_loading.empty()) _exit(12);
  unsigned char container[INKCODEC_KEPA_MAX];
  if (make(container, "0002000000010000") <= 0) _exit(14);
  if (CopyData() == g_after_loading) _exit(15);  // nothing kept: no proof
  std::exit(0);
}

TEST(InkcodecUnload, WipesTheKeptSettings) {
  inkcodec_test::TestSettings settings;
  struct timeval times[2] = {};
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60;
  ASSERT_EQ(utimes(settings.Path().c_str(), times), 0);  // settled: the reading is kept
  // A copy under its own name is a library of its own, not the one this
  // program is linked with.
  const std::string copy = settings.Dir() + "/" + kCopyName;
  std::filesystem::copy_file(MIDDLEWARE_BINARY_DIR "/libinkcodec.so", copy);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) LoadUseAndExit(copy);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: could not load; 14: make failed; "
                                       "15: nothing kept; 13: kept data left after unloading";
}

}  // namespace
