/*
 * Gives fuzz targets a check that aborts, sentinel buffers, a scratch folder and a codec settings
 * file. InstallCodecSettings creates the folder through ScratchPath, fills the static key texts,
 * writes them out and points INKCODEC_CONFIG at the result. Call it before reading a key text or
 * using CodecSettingsAbsent, whose destructor points back at that file whatever the variable held
 * before. The folder name and key texts are process-wide and unlocked.
 */
#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace fuzzing {

namespace {

// An empty string means that no folder has been made yet.
char g_scratch[512];
// Slot 0 stays unused, so the index equals the number in the setting's name.
char g_key_texts[100][17];
char g_master_text[17];

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

void RemoveScratch() {
  // FTW_DEPTH visits a folder's contents before the folder, which remove() needs empty; FTW_PHYS
  // keeps the walk from following symbolic links out of it.
  if (g_scratch[0] != '\0') nftw(g_scratch, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// Deterministic digits (a 64-bit LCG): distinct per entry, same every run.
void MakeKeyText(std::uint64_t seed, char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 16; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Takes bits 59 to 62, since the low bits of such a generator repeat after short periods.
    text[i] = kHex[(x >> 59) & 15];
  }
  text[16] = '\0';
}

}  // namespace

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
  // abort() skips atexit handlers, so the scratch folder outlives a failed check.
  std::abort();
}

void FillSentinel(void* buffer, std::size_t size) {
  if (size > 0) std::memset(buffer, kSentinel, size);
}

bool IsSentinel(const void* buffer, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != kSentinel) return false;
  }
  return true;
}

const char* ScratchDir() {
  if (g_scratch[0] == '\0') {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = P_tmpdir;
    std::snprintf(g_scratch, sizeof g_scratch, "%s/fuzz-XXXXXX", base);
    if (mkdtemp(g_scratch) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
    std::atexit(RemoveScratch);
  }
  return g_scratch;
}

std::string ScratchPath(const char* name) { return std::string(ScratchDir()) + "/" + name; }

void PointAtScratchFile(const char* env_name, const char* name) {
  setenv(env_name, ScratchPath(name).c_str(), 1);
}

bool WriteWholeFile(const char* path, const void* data, std::size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Closes even after a short write, and counts a failed final flush as failure.
  return std::fclose(f) == 0 && ok;
}

void InstallCodecSettings() {
  FILE* f = std::fopen(ScratchPath("inkcodec.conf").c_str(), "w");
  if (f == nullptr) Fail("open inkcodec.conf", __FILE__, __LINE__);
  MakeKeyText(1000, g_master_text);
  std::fprintf(f, "# fuzzing keys, fixed so that saved inputs replay\n");
  std::fprintf(f, "sign_master_key = %s\n", g_master_text);
  for (int i = 1; i <= 99; ++i) {
    MakeKeyText(static_cast<std::uint64_t>(i), g_key_texts[i]);
    std::fprintf(f, "sign_key_%02d = %s\n", i, g_key_texts[i]);
  }
  std::fprintf(f, "sign_bmp_dir = %s\n", ScratchDir());
  if (std::fclose(f) != 0) Fail("write inkcodec.conf", __FILE__, __LINE__);
  PointAtScratchFile("INKCODEC_CONFIG", "inkcodec.conf");
}

const char* CodecMasterKeyText() { return g_master_text; }

const char* CodecKeyText(int index) {
  if (index < 1 || index > 99) Fail("key index", __FILE__, __LINE__);
  return g_key_texts[index];
}

CodecSettingsAbsent::CodecSettingsAbsent() {
  PointAtScratchFile("INKCODEC_CONFIG", "no-such-inkcodec.conf");
}

CodecSettingsAbsent::~CodecSettingsAbsent() {
  PointAtScratchFile("INKCODEC_CONFIG", "inkcodec.conf");
}

// The stream is swapped, not fd 2: sanitizer reports, which write to fd 2
// directly, still reach the fuzzer's log when the code under test crashes.
StderrCapture::StderrCapture() : saved_(stderr), memory_(nullptr) {
  std::memset(text_, 0, sizeof text_);
  // The stream gets one byte less than the zeroed array, so Text() stays terminated even when
  // output fills it.
  memory_ = fmemopen(text_, sizeof text_ - 1, "w");
  if (memory_ == nullptr) Fail("stderr capture", __FILE__, __LINE__);
  setvbuf(memory_, nullptr, _IONBF, 0);
  stderr = memory_;
}

StderrCapture::~StderrCapture() {
  // Restored before the close, so stderr never refers to a closed stream.
  stderr = saved_;
  std::fclose(memory_);
}

const char* StderrCapture::Text() {
  std::fflush(memory_);
  return text_;
}

int AtoiOfField(const std::uint8_t* field, std::size_t size) {
  char text[16] = {};
  std::memcpy(text, field, size < sizeof text - 1 ? size : sizeof text - 1);
  return std::atoi(text);
}

}  // namespace fuzzing
