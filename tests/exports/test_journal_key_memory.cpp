// The journal key in the library's memory. In a child process a private
// copy of the library reads settings that name a journal: its writable data
// then holds the derived tag key (computed here with OpenSSL) but neither the
// journal key nor its text; the page that holds the derived keys is one that
// core dumps leave out (VmFlags "dd" in /proc/self/smaps); and once the
// library has unloaded, the derived key is gone from its data.
#include <dlfcn.h>
#include <link.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/module_memory.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char kCopyName[] = "libauthlink-key-copy.so";
constexpr char kKeyHex[] = "8F3A5C21D07E94B6A1C3E5F708192A3B";

Bytes KeyBytes() {
  Bytes key;
  for (int i = 0; i < 32; i += 2) {
    key.push_back(static_cast<unsigned char>(std::stoi(std::string(kKeyHex + i, 2), nullptr, 16)));
  }
  return key;
}

Bytes TagKey() {
  const Bytes key = KeyBytes();
  const char label[] = "authlink reversal journal tag key";
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(label), std::strlen(label), out, &n);
  return Bytes(out, out + n);
}

// The writable segments of the loaded copy, one after the other, and the
// address ranges they span.
struct CopyMemory {
  Bytes data;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
};

CopyMemory Memory() {
  CopyMemory memory;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, kCopyName) == nullptr) return 0;
        CopyMemory* memory = static_cast<CopyMemory*>(out);
        for (const Bytes& segment : test_support::WritableSegments(*info)) {
          memory->data.insert(memory->data.end(), segment.begin(), segment.end());
        }
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& h = info->dlpi_phdr[i];
          if (h.p_type != PT_LOAD || (h.p_flags & PF_W) == 0) continue;
          const std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
          memory->ranges.emplace_back(start, start + h.p_memsz);
        }
        return 0;
      },
      &memory);
  return memory;
}

bool Holds(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Whether a mapping inside one of the ranges is marked "dd" (do not dump).
bool SomePageLeftOutOfDumps(const CopyMemory& memory);

// Whether this system shows the mark at all (an emulator such as qemu-user
// takes the request and drops it): a page of our own, marked.
bool SystemShowsTheMark() {
#if defined(MADV_DONTDUMP)
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  const bool marked = madvise(page, 4096, MADV_DONTDUMP) == 0;
  CopyMemory own;
  own.ranges.emplace_back(reinterpret_cast<std::uintptr_t>(page),
                          reinterpret_cast<std::uintptr_t>(page) + 4096);
  const bool shown = marked && SomePageLeftOutOfDumps(own);
  munmap(page, 4096);
  return shown;
#else
  return false;
#endif
}

bool SomePageLeftOutOfDumps(const CopyMemory& memory) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::uintptr_t start = 0;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') > 8) {
      start = from;
      continue;
    }
    if (line.rfind("VmFlags:", 0) != 0 || (" " + line + " ").find(" dd ") == std::string::npos) {
      continue;
    }
    for (const auto& [low, high] : memory.ranges) {
      if (start >= (low & ~std::uintptr_t{4095}) && start < high) return true;
    }
  }
  return false;
}

Bytes g_tag_key;  // worked out before exit, when OpenSSL has cleaned up

// Runs after the copy's clean-up: the exit status says what it found.
void CheckAtExit() { _exit(Holds(Memory().data, g_tag_key) ? 13 : 0); }

[[noreturn]] void LoadUseAndExit(const std::string& copy) {
  g_tag_key = TagKey();
  std::atexit(CheckAtExit);  // before loading: runs after the copy's handlers
  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(10);
  using Send = int (*)();
  const Send send = reinterpret_cast<Send>(dlsym(library, "AuthlinkSendPendingReversals"));
  if (send == nullptr) _exit(11);
  if (send() != 0) _exit(12);  // an empty journal
  const CopyMemory memory = Memory();
  if (!Holds(memory.data, g_tag_key)) _exit(14);  // nothing kept: no proof
  if (Holds(memory.data, KeyBytes())) _exit(15);
  const std::string text = kKeyHex;
  if (Holds(memory.data, Bytes(text.begin(), text.end()))) _exit(16);
  if (SystemShowsTheMark() && !SomePageLeftOutOfDumps(memory)) _exit(17);
  std::exit(0);
}

TEST(JournalKeyMemory, OnlyDerivedKeysKeptOffDumpsAndWipedAtUnload) {
  char made[] = "/tmp/authlink_key_XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string folder = made;
  const std::string conf = folder + "/authlink.conf";
  std::ofstream(conf) << "server_public_key_modulus = C5\n"
                         "server_public_key_exponent = 03\n"
                         "reversal_journal = reversals.journal\n"
                         "reversal_journal_key = "
                      << kKeyHex << "\n";
  struct timeval times[2] = {};
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60;
  ASSERT_EQ(utimes(conf.c_str(), times), 0);  // settled: the settings are kept
  const std::string copy = folder + "/" + kCopyName;
  std::filesystem::copy_file(MIDDLEWARE_BINARY_DIR "/libauthlink.so", copy);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
    LoadUseAndExit(copy);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10-12: could not load or call; 14: nothing kept; 15: the raw key kept; 16: its text "
         "kept; 17: no page left out of dumps; 13: the derived key left after unloading";
}

}  // namespace
