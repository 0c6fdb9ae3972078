#include "cli_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace inkcodec_cli {

void Fail(const std::string& message) { throw Failure{message}; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

Bytes ReadFile(const std::string& path, std::size_t limit, const char* what) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Fail("cannot open " + std::string(what) + " " + Quoted(path) + ": " + std::strerror(errno));
  }
  Bytes data;
  unsigned char piece[4096];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
    data.insert(data.end(), piece, piece + n);
    if (data.size() > limit) {
      std::fclose(f);
      Fail(std::string(what) + " " + Quoted(path) + " is longer than " + std::to_string(limit) +
           " bytes");
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) Fail("cannot read " + std::string(what) + " " + Quoted(path));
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
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) Fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = done == size && fchmod(fd, 0666 & ~mask) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    Fail("cannot write " + Quoted(path) + ": " + std::strerror(error));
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
