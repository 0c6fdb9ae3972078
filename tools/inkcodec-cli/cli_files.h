// Files for inkcodec-cli: whole-file reading with a limit, and writing that
// never destroys what is at the output path: a regular file is replaced
// through a temporary file beside it (keeping its mode), a symbolic link is
// written through to its target, a FIFO or a device as a stream.
#ifndef TOOLS_INKCODEC_CLI_CLI_FILES_H
#define TOOLS_INKCODEC_CLI_CLI_FILES_H

#include <string>
#include <vector>

namespace inkcodec_cli {

using Bytes = std::vector<unsigned char>;

// A refusal with its message; main prints "inkcodec-cli: " and the message
// (nothing when the message is empty: the line was printed already) and
// exits with status: 1 for a failure, 2 for a usage error.
struct Failure {
  std::string message;
  int status;
};

[[noreturn]] void Fail(const std::string& message);
// A usage error: the message, then the hint to --help.
[[noreturn]] void FailUsage(const std::string& message);

// "\"path\"", the way every message names a file or a value.
std::string Quoted(const std::string& path);

// Refuses, before any work, an output that names one of the inputs (the same
// file, however it is spelt), a folder, or a read-only file unless force.
void CheckOutput(const std::string& path, const std::vector<std::string>& inputs, bool force);

// The whole file; refused when it cannot be read, is empty or is longer
// than limit bytes. what names the file's role in the messages.
Bytes ReadFile(const std::string& path, std::size_t limit, const char* what);

// The file as text, refused when it holds a zero byte.
std::string ReadText(const std::string& path, std::size_t limit, const char* what);

// Writes data to path (see the top of this file); a write error fails with
// the system's reason.
void WriteFile(const std::string& path, const void* data, std::size_t size);

// A private folder (mode 0700) under the temporary directory, removed with
// everything in it at destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace inkcodec_cli

#endif
