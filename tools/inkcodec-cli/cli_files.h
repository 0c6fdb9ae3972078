// Files for inkcodec-cli: whole-file reading with a limit, and writing
// through a temporary file so that a failed command leaves nothing behind.
#ifndef TOOLS_INKCODEC_CLI_CLI_FILES_H
#define TOOLS_INKCODEC_CLI_CLI_FILES_H

#include <string>
#include <vector>

namespace inkcodec_cli {

using Bytes = std::vector<unsigned char>;

// A refusal with its message; main prints "inkcodec-cli: " and the message
// (nothing when the message is empty: the line was printed already) and
// exits with status 1.
struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message);

// "'path'", the way every message names a file.
std::string Quoted(const std::string& path);

// The whole file; refused when it cannot be read, is empty or is longer
// than limit bytes. what names the file's role in the messages.
Bytes ReadFile(const std::string& path, std::size_t limit, const char* what);

// The file as text, refused when it holds a zero byte.
std::string ReadText(const std::string& path, std::size_t limit, const char* what);

// Writes data to path through a temporary file beside it.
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
