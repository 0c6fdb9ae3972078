#include "library_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "inkcodec.h"

namespace inkcodec_cli {
namespace {

constexpr char kSettingsEnvironment[] = "INKCODEC_CONFIG";
constexpr char kSettingsDefault[] = "inkcodec.conf";
constexpr char kBitmapDirName[] = "sign_bmp_dir";
constexpr std::size_t kSettingsLimit = 1u << 20;
constexpr char kLibraryPrefix[] = "inkcodec: ";

}  // namespace

std::string SettingsPath() {
  const char* env = std::getenv(kSettingsEnvironment);
  return env != nullptr && *env != '\0' ? env : kSettingsDefault;
}

namespace {

// Runs call with the library's stderr lines caught. On failure they are
// printed, each behind the tool's name, and replace the tool's own line;
// rename turns a private file's name in them back into the one the user gave.
bool CallCaught(const std::function<bool()>& call, const std::string& why_failed,
                const std::string& private_name = "", const std::string& user_name = "") {
  std::fflush(stderr);
  std::FILE* caught = std::tmpfile();
  const int saved = dup(2);
  if (caught == nullptr || saved < 0 || dup2(fileno(caught), 2) < 0) {
    Fail(std::string("cannot catch the library's messages: ") + std::strerror(errno));
  }
  const bool ok = call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string lines;
  std::rewind(caught);
  for (int c; (c = std::fgetc(caught)) != EOF;) lines += static_cast<char>(c);
  std::fclose(caught);
  if (!private_name.empty()) {
    for (std::size_t at; (at = lines.find(private_name)) != std::string::npos;) {
      lines.replace(at, private_name.size(), user_name);
    }
  }
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    // The tool's name replaces the library's, should its lines carry one.
    if (line.rfind(kLibraryPrefix, 0) == 0) line.erase(0, sizeof kLibraryPrefix - 1);
    std::fprintf(stderr, "inkcodec-cli: %s\n", line.c_str());
    start = end + 1;
  }
  if (!ok) Fail(lines.empty() ? why_failed : "");
  return ok;
}

// True for a line that sets sign_bmp_dir ("name = value" after blanks).
bool SetsBitmapDir(const std::string& line) {
  std::size_t p = line.find_first_not_of(" \t\r");
  if (p == std::string::npos || line.compare(p, sizeof kBitmapDirName - 1, kBitmapDirName) != 0) {
    return false;
  }
  p = line.find_first_not_of(" \t\r", p + sizeof kBitmapDirName - 1);
  return p != std::string::npos && line[p] == '=';
}

// The settings text with every sign_bmp_dir line made a comment (the line
// numbers stay) and sign_bmp_dir = dir added at the end.
std::string SettingsWithBitmapDir(const std::string& text, const std::string& dir) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    out += SetsBitmapDir(line) ? "#\n" : line;
    start = end;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + kBitmapDirName + " = " + dir + "\n";
}

}  // namespace

void RequireSettings() {
  const std::string path = SettingsPath();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    const int error = errno;
    const char* env = std::getenv(kSettingsEnvironment);
    const bool named = env != nullptr && *env != '\0';
    // The advice only when the file came from the default, not from the user.
    Fail("cannot open settings file " + Quoted(path) +
         (named ? std::string() : " (INKCODEC_CONFIG is not set)") + ": " + std::strerror(error));
  }
  std::fclose(f);
}

Bytes MakeKepa(const std::string& strokes, const std::string& why_failed) {
  RequireSettings();
  Bytes container(INKCODEC_KEPA_MAX);
  int n = -1;
  CallCaught([&] { return (n = TORVA_KEPA_MAKE(container.data(), strokes.c_str())) > 0; },
             why_failed);
  container.resize(static_cast<std::size_t>(n));
  return container;
}

Bytes ExtractNetwork(const std::string& key, const Bytes& container, const std::string& why_failed) {
  RequireSettings();
  Bytes bmp(INKCODEC_BMP_SIZE);
  CallCaught([&] {
    return TORVA_SIGN_EXTRACT(key.c_str(), container.data(), static_cast<int>(container.size()),
                              bmp.data()) == INKCODEC_BMP_SIZE;
  }, why_failed);
  return bmp;
}

Bytes ExtractZandBody(const std::string& body, const std::string& why_failed) {
  RequireSettings();
  Bytes bmp(INKCODEC_BMP_SIZE);
  CallCaught([&] { return TORVA_ZANDO_EXTRACT(bmp.data(), body.c_str()) == INKCODEC_BMP_SIZE; },
             why_failed);
  return bmp;
}

std::string MakeZand(const Bytes& bmp) {
  RequireSettings();
  const std::string user_settings = SettingsPath();
  const std::string text = ReadText(user_settings, kSettingsLimit, "settings file");
  TempFolder folder;
  const std::string private_settings = folder.path() + "/" + kSettingsDefault;
  const std::string settings = SettingsWithBitmapDir(text, folder.path());
  WriteFile(folder.path() + "/sign.bmp", bmp.data(), bmp.size());
  WriteFile(private_settings, settings.data(), settings.size());
  std::string zand(INKCODEC_ZAND_TEXT_SIZE, '\0');
  setenv(kSettingsEnvironment, private_settings.c_str(), 1);
  CallCaught([&] { return TORVA_PRYNE_MAKE2(nullptr, zand.data()) == 1; },
             "making the ZAND container failed (the library gave no reason)", private_settings,
             user_settings);
  setenv(kSettingsEnvironment, user_settings.c_str(), 1);
  zand.resize(std::strlen(zand.c_str()));
  return zand;
}

}  // namespace inkcodec_cli
