#include "cli_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>

namespace inkcodec_cli {

void Fail(const std::string& message) { throw Failure{message, 1}; }

void FailUsage(const std::string& message) {
  throw Failure{message + " (try \"inkcodec-cli --help\")", 2};
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailWrite(const std::string& path, int error) {
  Fail("cannot write " + Quoted(path) + ": " + Reason(error));
}

// Writes all of data to fd; 0, or the errno of the failed write.
int WriteAll(int fd, const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A FIFO or a device: written in place, as a stream. A FIFO that no process
// reads is refused rather than waited on.
void WriteStream(const std::string& path, const struct stat& st, const void* data,
                 std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | (S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0));
  if (fd < 0 && errno == ENXIO && S_ISFIFO(st.st_mode)) {
    Fail("cannot write FIFO " + Quoted(path) + ": no process reads it");
  }
  if (fd < 0) FailWrite(path, errno);
  if (S_ISFIFO(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int error = WriteAll(fd, data, size);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) FailWrite(path, error);
}

// A regular file (or none yet): a temporary file beside it, renamed over it.
void WriteReplacing(const std::string& path, const struct stat* existing, const void* data,
                    std::size_t size) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) FailWrite(path, errno);
  mode_t mode;
  if (existing != nullptr) {
    mode = existing->st_mode & 07777;
    if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
      // Not our file to give away: it becomes ours, as any editor's save.
    }
  } else {
    mode = umask(0);
    umask(mode);
    mode = 0666 & ~mode;
  }
  int error = WriteAll(fd, data, size);
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    FailWrite(path, error);
  }
}

// Where writing path lands: the end of its chain of symbolic links (a
// target that does not exist yet included), else path itself.
std::string Destination(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t n = readlink(at.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return at;
    const std::string to(target.data(), static_cast<std::size_t>(n));
    const std::size_t slash = at.rfind('/');
    at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
  Fail("cannot write " + Quoted(path) + ": " + Reason(ELOOP));
}

}  // namespace

void CheckOutput(const std::string& path, const std::vector<std::string>& inputs, bool force) {
  struct stat out;
  if (stat(path.c_str(), &out) != 0) return;  // a new file (or link target)
  for (const std::string& input : inputs) {
    struct stat in;
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      Fail("output " + Quoted(path) + " is the input file " + Quoted(input));
    }
  }
  if (S_ISDIR(out.st_mode)) Fail("output " + Quoted(path) + " is a folder");
  // Root may write anything: the mode bits say what the owner meant.
  if (S_ISREG(out.st_mode) && !force &&
      ((out.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
    Fail("output " + Quoted(path) + " is read-only (--force replaces it)");
  }
}

Bytes ReadFile(const std::string& path, std::size_t limit, const char* what) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Fail("cannot open " + std::string(what) + " " + Quoted(path) + ": " + Reason(errno));
  }
  Bytes data;
  unsigned char piece[4096];
  std::size_t n;
  errno = 0;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
    data.insert(data.end(), piece, piece + n);
    if (data.size() > limit) {
      std::fclose(f);
      Fail(std::string(what) + " " + Quoted(path) + " is longer than " + std::to_string(limit) +
           " bytes");
    }
  }
  const int error = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  if (error != 0) Fail("cannot read " + std::string(what) + " " + Quoted(path) + ": " + Reason(error));
  if (data.empty()) Fail(std::string(what) + " " + Quoted(path) + " is empty");
  return data;
}

std::string ReadText(const std::string& path, std::size_t limit, const char* what) {
  const Bytes data = ReadFile(path, limit, what);
  std::string text(data.begin(), data.end());
  if (text.find('\0') != std::string::npos) {
    Fail(std::string(what) + " " + Quoted(path) + " holds a zero byte");
  }
  return text;
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  const std::string target = Destination(path);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    WriteReplacing(target, nullptr, data, size);
  } else if (S_ISREG(st.st_mode)) {
    WriteReplacing(target, &st, data, size);
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    WriteStream(target, st, data, size);
  } else {
    Fail("cannot write " + Quoted(path) + ": not a file, FIFO or device");
  }
}

TempFolder::TempFolder() {
  path_ = (std::filesystem::temp_directory_path() / "inkcodec-cli.XXXXXX").string();
  if (mkdtemp(path_.data()) == nullptr) {
    Fail(std::string("cannot make a work folder: ") + std::strerror(errno));
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace inkcodec_cli
