// A lock held by another process, as `flock FILE sleep` would hold it: a
// child process takes an exclusive flock on the file and keeps it until
// Release (or the destructor) tells it over a pipe to let go.
#ifndef TESTS_SUPPORT_HELD_LOCK_H
#define TESTS_SUPPORT_HELD_LOCK_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_support {

class HeldLock {
 public:
  // Returns once the child holds the lock; held() says whether it does.
  explicit HeldLock(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1 || ::read(release_[0], &byte, 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    char byte = 0;
    held_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { Release(); }

  bool held() const { return held_; }

  // Tells the child to let go and waits for it to end.
  void Release() {
    if (child_ <= 0) return;
    const char byte = 'r';
    if (::write(release_[1], &byte, 1) == 1) {
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    ::close(release_[0]);
    ::close(release_[1]);
    child_ = -1;
    held_ = false;
  }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

// How many lines a text holds.
inline int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace test_support

#endif
