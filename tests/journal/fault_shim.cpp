// A preloaded library that makes one chosen file operation fail, for the
// storage-fault tests. It stands in for fsync, rename, write and unlink; the
// calls that concern a file under AUTHLINK_FAULT_DIR are counted, and the
// AUTHLINK_FAULT_AT-th one of the kind AUTHLINK_FAULT_OP fails with
// AUTHLINK_FAULT_ERRNO (EIO unless given); with AUTHLINK_FAULT_ONWARD set,
// every later one too (a full disk). Changing AUTHLINK_FAULT_RUN starts the
// count again. Everything else goes to the C library unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> g_count{0};
char g_run[64];

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Under(const char* path) {
  const char* dir = getenv("AUTHLINK_FAULT_DIR");
  return dir != nullptr && dir[0] != '\0' && path != nullptr &&
         strncmp(path, dir, strlen(dir)) == 0;
}

bool FdUnder(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return Under(path);
}

// Whether operations of kind op are the ones to fail.
bool Armed(const char* op) {
  const char* chosen = getenv("AUTHLINK_FAULT_OP");
  return chosen != nullptr && strcmp(chosen, op) == 0;
}

// Counts one armed call that concerns the folder; true (errno set) when it
// is to fail.
bool Fails(bool concerned) {
  if (!concerned) return false;
  const char* run = getenv("AUTHLINK_FAULT_RUN");
  if (run != nullptr && strncmp(run, g_run, sizeof g_run) != 0) {
    snprintf(g_run, sizeof g_run, "%s", run);
    g_count = 0;
  }
  const char* at_text = getenv("AUTHLINK_FAULT_AT");
  const int at = at_text != nullptr ? atoi(at_text) : 0;
  const int count = ++g_count;
  const bool onward = getenv("AUTHLINK_FAULT_ONWARD") != nullptr;
  if (count != at && !(onward && count > at)) return false;
  const char* code = getenv("AUTHLINK_FAULT_ERRNO");
  errno = code != nullptr ? atoi(code) : EIO;
  return true;
}

}  // namespace

extern "C" {

int authlink_fault_shim_loaded(void) { return 1; }

int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  if (Armed("fsync") && Fails(FdUnder(fd))) return -1;
  return real(fd);
}

ssize_t write(int fd, const void* bytes, size_t length) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2 && Armed("write") && Fails(FdUnder(fd))) return -1;
  return real(fd, bytes, length);
}

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  if (Armed("rename") && Fails(Under(from))) return -1;
  return real(from, to);
}

int unlink(const char* path) {
  static const auto real = Real<int (*)(const char*)>("unlink");
  if (Armed("unlink") && Fails(Under(path))) return -1;
  return real(path);
}

}  // extern "C"
