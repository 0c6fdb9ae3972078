/*
 * Vets the path of an output file and later replaces that file in one step. CheckOutputPath only
 * looks at the file system and is meant to run before the inputs are read. WriteWholeFile fills a
 * temporary file beside the target and renames it into place, so the old content stays until the
 * new one is complete. Both report failure through *problem, naming the path as the caller gave
 * it.
 */
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace authlink_trace {
namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The file a write to path lands in: a symlink's target, else path itself.
std::string Target(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// "out/a.html" gives "out", "/a.html" gives "/" and "a.html" gives ".".
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs,
                     std::string* problem) {
  struct stat out;
  if (stat(path.c_str(), &out) != 0) {
    if (errno == ENOENT) return true;  // a new file; its folder is checked when it is written
    *problem = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(out.st_mode)) {
    *problem = "cannot write " + Quoted(path) + ": " + std::strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(out.st_mode)) {
    *problem = "will not write " + Quoted(path) + ": it is not a regular file";
    return false;
  }
  // Needed because rename asks for write permission on the folder, not on the file it replaces.
  if ((out.st_mode & 0222) == 0) {
    *problem = "will not replace " + Quoted(path) + ": it is read-only";
    return false;
  }
  for (const std::string& input : inputs) {
    struct stat in;
    // Device and inode together identify a file, so links and other spellings match too.
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      *problem = "will not write " + Quoted(path) + ": it is the trace " + Quoted(input);
      return false;
    }
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* problem) {
  const std::string target = Target(path);
  struct stat old;
  mode_t mode = 0;
  if (stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives a new
    // file mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const std::size_t slash = target.rfind('/');
  std::string temporary = Folder(target) + "/." +
                          (slash == std::string::npos ? target : target.substr(slash + 1)) +
                          ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *problem = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  int error = 0;
  while (done < text.size() && error == 0) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    // An interrupted write leaves error at 0 and is tried again; a short one continues from done.
    if (wrote < 0 && errno != EINTR) error = errno;
    if (wrote > 0) done += static_cast<std::size_t>(wrote);
  }
  // mkstemp creates the file with mode 0600, so the wanted mode is set before the rename makes it
  // visible.
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    *problem = "cannot write " + Quoted(path) + ": " + std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace authlink_trace
