// Small helpers shared by the fuzz targets: a checked assertion that libFuzzer
// records as a crash, sentinel-filled buffers for "untouched on failure"
// checks, and a scratch folder with the settings files the libraries read.
#ifndef MIDDLEWARE_FUZZ_SUPPORT_FUZZ_SUPPORT_H
#define MIDDLEWARE_FUZZ_SUPPORT_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzzing {

// Aborts with the failed condition, file and line; libFuzzer keeps the input.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzzing::Fail(#condition, __FILE__, __LINE__))

constexpr unsigned char kSentinel = 0xA5;

void FillSentinel(void* buffer, std::size_t size);
bool IsSentinel(const void* buffer, std::size_t size);

// A private folder for the run, created on first use and removed at exit.
const char* ScratchDir();

// The path of name inside that folder.
std::string ScratchPath(const char* name);

// Points the environment variable env_name at ScratchPath(name), for the
// targets that write a settings file of their own there.
void PointAtScratchFile(const char* env_name, const char* name);

// Writes size bytes to path (replacing the file). Returns false on failure.
bool WriteWholeFile(const char* path, const void* data, std::size_t size);

// Writes a codec settings file into the scratch folder (a fixed master key,
// 99 distinct fixed entries, sign_bmp_dir = the scratch folder) and points
// INKCODEC_CONFIG at it. The keys are fixed so that a saved input replays the
// same way; any 16 hex digits are a valid wrapped entry.
void InstallCodecSettings();

// The key texts of that file, 16 digits and a NUL: the master key, and
// entry `index` (1..99).
const char* CodecMasterKeyText();
const char* CodecKeyText(int index);

// Points INKCODEC_CONFIG at a file that does not exist for its lifetime, so
// that every call that needs a key fails, then back at the installed file.
class CodecSettingsAbsent {
 public:
  CodecSettingsAbsent();
  ~CodecSettingsAbsent();
  CodecSettingsAbsent(const CodecSettingsAbsent&) = delete;
  CodecSettingsAbsent& operator=(const CodecSettingsAbsent&) = delete;
};

// Redirects the standard error stream into memory for its lifetime,
// so that the libraries' one-line complaints neither flood the fuzzer's log
// nor go unchecked. Text() gives what was written so far.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  const char* Text();

 private:
  std::FILE* saved_;
  std::FILE* memory_;
  char text_[4096];
};

// A fixed-width field (up to 15 bytes, such as the six-digit length of a
// frame) read by the C library's atoi: blanks, a sign, digits up to the first
// other character.
int AtoiOfField(const std::uint8_t* field, std::size_t size);

}  // namespace fuzzing

#endif
