#include "authlink/client/client_settings.h"

#include <climits>
#include <cstring>

#include "authlink/crypto/rsa_public_key_reader.h"
#include "authlink/platform/paths.h"
#include "shared/character_class.h"
#include "shared/decimal_text.h"
#include "shared/hex_text.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

constexpr char kNameModulus[] = "server_public_key_modulus";
constexpr char kNameExponent[] = "server_public_key_exponent";
constexpr char kNameJournalKey[] = "reversal_journal_key";

constexpr char kNameTraceFile[] = "trace_file";
constexpr char kNameTraceMaxBytes[] = "trace_max_bytes";

// The lines the settings were on, as they are read.
struct SettingsLines {
  const char* path;  // the settings file's
  ClientSettings* settings;
  int modulus_line;
  int exponent_line;
  int journal_key_line;
  int trace_file_line;
  int trace_max_bytes_line;
};

constexpr bool IsHexDigit(char c) { return shared::HexDigitValue(c) >= 0; }

// True when every character of text passes the test ("" included).
bool Every(const char* text, bool (*test)(char)) {
  for (; *text != '\0'; ++text) {
    if (!test(*text)) return false;
  }
  return true;
}

bool AllZero(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// One of the two hexadecimal settings into its number.
bool TakeNumberSetting(const shared::SettingsEntry& entry, unsigned char* number, int* line,
                       shared::SettingsError* error) {
  if (!shared::TakeSettingOnce(entry, line, error)) return false;
  const char* problem = nullptr;
  if (!shared::ReadHexBytes(entry.value, number, kMaxModulusBytes, shared::HexDigits::kUpTo)) {
    problem = Every(entry.value, IsHexDigit) ? "is longer than 1024 bits" : "is not hexadecimal";
  } else if (AllZero(number, kMaxModulusBytes)) {
    problem = "is zero or empty";
  }
  if (problem == nullptr) return true;
  shared::SetSettingsProblem(error, entry.line, "%s %s", entry.name, problem);
  return false;
}

// A file a setting names: as written when absolute, else next to the
// settings file at settings_path. False when the result does not fit.
bool SettingsRelativePath(const char* settings_path, const char* file, char* path,
                          std::size_t capacity) {
  std::size_t folder = 0;
  if (!IsAbsolutePath(file)) {
    for (std::size_t i = 0; settings_path[i] != '\0'; ++i) {
      if (settings_path[i] == '/' || settings_path[i] == '\\') folder = i + 1;
    }
  }
  // Joined by hand: the C library's formatter needs 2 KB of stack, and this
  // runs on the first call's deepest path.
  const std::size_t file_length = std::strlen(file);
  if (folder + file_length >= capacity) return false;
  std::memcpy(path, settings_path, folder);
  std::memcpy(path + folder, file, file_length + 1);
  return true;
}

// A setting that names a file, set once and not empty, resolved into path
// (kSettingsPathCapacity bytes); where the name as written begins there
// into *name_at. False after recording the problem.
bool TakeFileSetting(const SettingsLines& lines, const shared::SettingsEntry& entry, int* line,
                     char* path, int* name_at, shared::SettingsError* error) {
  if (!shared::TakeSettingOnce(entry, line, error)) return false;
  if (entry.value[0] == '\0') {
    shared::SetSettingEmpty(error, entry.line, entry.name);
    return false;
  }
  if (!SettingsRelativePath(lines.path, entry.value, path, shared::kSettingsPathCapacity)) {
    path[0] = '\0';
    shared::SetSettingsProblem(error, entry.line, "%s: path too long", entry.name);
    return false;
  }
  *name_at = static_cast<int>(std::strlen(path) - std::strlen(entry.value));
  return true;
}

bool TakeFileSetting(const SettingsLines& lines, const shared::SettingsEntry& entry,
                     NamedFile* file, shared::SettingsError* error) {
  return TakeFileSetting(lines, entry, &file->line, file->path, &file->name_at, error);
}

// A size from 1 up; a larger one than 2147483647 reads as that.
bool TakeTraceMaxBytes(const shared::SettingsEntry& entry, SettingsLines* lines,
                       shared::SettingsError* error) {
  if (!shared::TakeSettingOnce(entry, &lines->trace_max_bytes_line, error)) return false;
  int& max_bytes = lines->settings->trace.max_bytes;
  const char* value = entry.value;
  const bool digits = value[0] != '\0' && Every(value, shared::IsDecimalDigit);
  max_bytes = digits ? shared::ReadDecimalSaturating(value, INT_MAX) : 0;
  if (max_bytes >= 1) return true;
  shared::SetSettingsProblem(error, entry.line, "%s is not a number of bytes from 1 up",
                             kNameTraceMaxBytes);
  return false;
}

bool HandleSetting(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  SettingsLines* lines = static_cast<SettingsLines*>(context);
  ClientSettings* settings = lines->settings;
  RsaPublicKey& key = settings->key_numbers;
  const char* name = entry.name;
  if (std::strcmp(name, kKeyFileSetting) == 0) {
    return TakeFileSetting(*lines, entry, &settings->key_file, error);
  }
  if (std::strcmp(name, kNameModulus) == 0) {
    return TakeNumberSetting(entry, key.modulus, &lines->modulus_line, error);
  }
  if (std::strcmp(name, kNameExponent) == 0) {
    return TakeNumberSetting(entry, key.exponent, &lines->exponent_line, error);
  }
  if (std::strcmp(name, kJournalSetting) == 0) {
    return TakeFileSetting(*lines, entry, &settings->journal, error);
  }
  if (std::strcmp(name, kNameJournalKey) == 0) {
    if (!shared::TakeSettingOnce(entry, &lines->journal_key_line, error)) return false;
    if (shared::ReadHexBytes(entry.value, settings->journal_key, kJournalKeySize)) return true;
    shared::SetSettingsProblem(error, entry.line, "%s is not %d hexadecimal digits",
                               kNameJournalKey, 2 * kJournalKeySize);
    return false;
  }
  if (std::strcmp(name, kNameTraceFile) == 0) {
    int name_at = 0;
    return TakeFileSetting(*lines, entry, &lines->trace_file_line, settings->trace.path, &name_at,
                           error);
  }
  if (std::strcmp(name, kNameTraceMaxBytes) == 0) return TakeTraceMaxBytes(entry, lines, error);
  return shared::RefuseUnknownSetting(entry, error);
}

// The key's source: its file or its numbers.
bool TakeServerKey(const SettingsLines& lines, shared::SettingsError* error) {
  ClientSettings* settings = lines.settings;
  const bool has_numbers = lines.modulus_line != 0 || lines.exponent_line != 0;
  if (settings->key_file.line != 0) {
    if (!has_numbers) return true;
    shared::SetSettingsProblem(error, settings->key_file.line, "%s and %s are both given",
                               kKeyFileSetting, kNameModulus);
    return false;
  }
  if (lines.modulus_line == 0 || lines.exponent_line == 0) {
    shared::SetSettingMissing(error, lines.modulus_line != 0 ? kNameExponent
                                     : has_numbers           ? kNameModulus
                                                             : kKeyFileSetting);
    return false;
  }
  settings->key_numbers.bits = RsaNumberBits(settings->key_numbers.modulus);
  return true;
}

// A size needs a file; a journal needs its key, and a key its journal.
bool CheckPairs(const SettingsLines& lines, shared::SettingsError* error) {
  const ClientSettings& settings = *lines.settings;
  const char* missing = nullptr;
  if (lines.trace_max_bytes_line != 0 && lines.trace_file_line == 0) {
    missing = kNameTraceFile;
  } else if (settings.journal.line == 0 && lines.journal_key_line != 0) {
    missing = kJournalSetting;
  } else if (settings.journal.line != 0 && lines.journal_key_line == 0) {
    missing = kNameJournalKey;
  }
  if (missing != nullptr) shared::SetSettingMissing(error, missing);
  return missing == nullptr;
}

}  // namespace

bool ResolveClientSettingsPath(char* path, int capacity, shared::SettingsError* error) {
  return shared::ResolveSettingsPath(kSettingsEnvironment, kSettingsDefaultName, path,
                                     static_cast<std::size_t>(capacity), error);
}

bool ReadClientSettings(const char* path, ClientSettings* settings, shared::SettingsError* error) {
  std::memset(settings, 0, sizeof *settings);
  settings->trace.max_bytes = kTraceDefaultMaxBytes;
  SettingsLines lines = {path, settings, 0, 0, 0, 0, 0};
  const bool read = shared::ReadSettingsFile(path, &HandleSetting, &lines, error) &&
                    TakeServerKey(lines, error) && CheckPairs(lines, error);
  if (!read || settings->journal.line == 0) {
    shared::SecureWipe(settings->journal_key, sizeof settings->journal_key);
  }
  return read;
}

void SetKeyFileProblem(const NamedFile& file, const char* problem, shared::SettingsError* error) {
  shared::SetSettingsProblem(error, file.line, "%s \"%s\": %s", kKeyFileSetting,
                             file.path + file.name_at, problem);
}

void SetJournalProblem(const NamedFile& file, const char* problem, shared::SettingsError* error) {
  shared::SetSettingsProblem(error, file.line, "%s \"%s\" %s", kJournalSetting,
                             file.path + file.name_at, problem);
}

}  // namespace authlink
