#include "authlink/client/client_settings.h"

#include <cstdio>
#include <cstring>

#include "authlink/crypto/rsa_public_key_reader.h"
#include "authlink/platform/paths.h"
#include "shared/bounded_lock.h"
#include "shared/character_class.h"
#include "shared/hex_text.h"
#include "shared/input_file.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

constexpr char kNameFile[] = "server_public_key";
constexpr char kNameModulus[] = "server_public_key_modulus";
constexpr char kNameExponent[] = "server_public_key_exponent";
constexpr char kNameJournal[] = "reversal_journal";
constexpr char kNameJournalKey[] = "reversal_journal_key";

bool ParseHexNumber(const char* text, unsigned char* out, const char** problem) {
  int length = static_cast<int>(std::strlen(text));  // a settings line's value: short
  for (int i = 0; i < length; ++i) {
    if (shared::HexDigitValue(text[i]) < 0) {
      *problem = "is not hexadecimal";
      return false;
    }
  }
  while (length > 0 && *text == '0') {
    ++text;
    --length;
  }
  if (length == 0) {
    *problem = "is zero or empty";
    return false;
  }
  if (length > 2 * kMaxModulusBytes) {
    *problem = "is longer than 1024 bits";
    return false;
  }
  std::memset(out, 0, kMaxModulusBytes);
  // Right-aligned, from the last digit backwards.
  for (int i = 0; i < length; ++i) {
    int value = shared::HexDigitValue(text[length - 1 - i]);
    unsigned char* byte = out + kMaxModulusBytes - 1 - i / 2;
    *byte = static_cast<unsigned char>(*byte | (i % 2 ? value << 4 : value));
  }
  return true;
}

// The settings as read, before the key file is.
struct SettingsLines {
  ClientSettings* settings;
  char file[shared::kSettingsLineCapacity];
  int file_line;
  int modulus_line;
  int exponent_line;
  char journal[shared::kSettingsLineCapacity];
  int journal_line;
  unsigned char journal_key[kJournalKeySize];
  int journal_key_line;
  TraceLines trace;
};

// One of the two hexadecimal settings into its number.
bool TakeNumberSetting(const shared::SettingsEntry& entry, const char* name, unsigned char* number,
                       int* line, shared::SettingsError* error) {
  const char* problem = nullptr;
  if (!shared::TakeSettingOnce(entry, line, error)) return false;
  if (!ParseHexNumber(entry.value, number, &problem)) {
    shared::SetSettingsProblem(error, entry.line, "%s %s", name, problem);
    return false;
  }
  return true;
}

bool HandleSetting(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  SettingsLines* lines = static_cast<SettingsLines*>(context);
  RsaPublicKey& key = lines->settings->server_key;
  if (std::strcmp(entry.name, kNameFile) == 0) {
    return shared::TakeTextSetting(entry, &lines->file_line, lines->file, sizeof lines->file,
                                   error);
  }
  if (std::strcmp(entry.name, kNameModulus) == 0) {
    return TakeNumberSetting(entry, kNameModulus, key.modulus, &lines->modulus_line, error);
  }
  if (std::strcmp(entry.name, kNameExponent) == 0) {
    return TakeNumberSetting(entry, kNameExponent, key.exponent, &lines->exponent_line, error);
  }
  if (std::strcmp(entry.name, kNameJournal) == 0) {
    return shared::TakeTextSetting(entry, &lines->journal_line, lines->journal,
                                   sizeof lines->journal, error);
  }
  if (std::strcmp(entry.name, kNameJournalKey) == 0) {
    if (!shared::TakeSettingOnce(entry, &lines->journal_key_line, error)) return false;
    if (!shared::ReadHexBytes(entry.value, lines->journal_key, kJournalKeySize)) {
      shared::SetSettingsProblem(error, entry.line, "%s is not %d hexadecimal digits",
                                 kNameJournalKey, 2 * kJournalKeySize);
      return false;
    }
    return true;
  }
  if (IsTraceSetting(entry.name)) return TakeTraceSetting(entry, &lines->trace, error);
  return shared::RefuseUnknownSetting(entry, error);
}

}  // namespace

bool SettingsRelativePath(const char* settings_path, const char* file, char* path,
                          std::size_t capacity) {
  std::size_t folder = 0;
  if (!IsAbsolutePath(file)) {
    for (std::size_t i = 0; settings_path[i] != '\0'; ++i) {
      if (settings_path[i] == '/' || settings_path[i] == '\\') folder = i + 1;
    }
  }
  // Joined by hand, cut short as snprintf would: the C library's formatter
  // needs 2 KB of stack, and this runs on the first call's deepest path.
  const std::size_t file_length = std::strlen(file);
  if (capacity == 0) return false;
  const std::size_t from_folder = folder < capacity - 1 ? folder : capacity - 1;
  const std::size_t room = capacity - 1 - from_folder;
  const std::size_t from_file = file_length < room ? file_length : room;
  std::memcpy(path, settings_path, from_folder);
  std::memcpy(path + from_folder, file, from_file);
  path[from_folder + from_file] = '\0';
  return folder + file_length < capacity;
}

namespace {

// The system's reason for a failed read, as the problem's text.
struct ReadProblem {
  char text[shared::kSettingsProblemCapacity];
};

// The key file's text: one buffer of the module, taken under its lock, so
// that a first call's stack need not hold 8 KB for it. The key is public;
// the text is wiped all the same once parsed.
struct KeyFileText {
  shared::BoundedLock lock;
  char text[kPublicKeyPemCapacity];
};
KeyFileText g_key_file_text;

bool ParseKeyText(shared::InputFile* file, char* text, std::size_t capacity, RsaPublicKey* key,
                  const char** problem, ReadProblem* read_problem);

bool ReadKeyFile(const char* path, RsaPublicKey* key, const char** problem,
                 ReadProblem* read_problem) {
  shared::InputFile file;
  if (!shared::OpenInput(path, &file)) {
    *problem = "cannot be opened";
    return false;
  }
  bool ok = false;
  {
    const shared::LockHold hold(&g_key_file_text.lock);
    if (hold.held()) {
      ok = ParseKeyText(&file, g_key_file_text.text, sizeof g_key_file_text.text, key, problem,
                        read_problem);
      shared::SecureWipe(g_key_file_text.text, sizeof g_key_file_text.text);
    } else {
      *problem = "cannot be read now (another call is reading a key file)";
    }
  }
  shared::CloseInput(&file);
  return ok;
}

bool ParseKeyText(shared::InputFile* file, char* text, std::size_t capacity, RsaPublicKey* key,
                  const char** problem, ReadProblem* read_problem) {
  static_assert(kPublicKeyPemCapacity > 1, "room for a terminator");
  std::size_t length = 0;
  long got = 0;
  while (length < capacity &&
         (got = shared::ReadInput(file, text + length, capacity - length)) > 0) {
    length += static_cast<std::size_t>(got);
  }
  if (got < 0) {
    char reason[sizeof read_problem->text - 16];
    shared::DescribeInputFailure(file->reason, reason, sizeof reason);
    std::snprintf(read_problem->text, sizeof read_problem->text, "read error: %s", reason);
    *problem = read_problem->text;
    return false;
  }
  if (length == capacity) {
    *problem = "is too large for a public key";
    return false;
  }
  return ParseRsaPublicKeyPem(text, length, key, problem);
}

// The key from the file or the numbers that the lines gave.
void TakeServerKey(const char* path, SettingsLines* lines, shared::SettingsError* error) {
  ClientSettings* settings = lines->settings;
  bool has_numbers = lines->modulus_line != 0 || lines->exponent_line != 0;
  if (lines->file_line != 0 && has_numbers) {
    shared::SetSettingsProblem(error, lines->file_line, "%s and %s are both given", kNameFile,
                               kNameModulus);
  } else if (lines->file_line != 0) {
    const char* problem = nullptr;
    ReadProblem read_problem;
    if (!SettingsRelativePath(path, lines->file, settings->key_path, sizeof settings->key_path)) {
      shared::SetSettingsProblem(error, lines->file_line, "%s: path too long", kNameFile);
    } else if (!ReadKeyFile(settings->key_path, &settings->server_key, &problem, &read_problem)) {
      shared::SetSettingsProblem(error, lines->file_line, "%s \"%s\": %s", kNameFile,
                                 lines->file, problem);
    }
  } else if (lines->modulus_line == 0) {
    shared::SetSettingMissing(error, has_numbers ? kNameModulus : kNameFile);
  } else if (lines->exponent_line == 0) {
    shared::SetSettingMissing(error, kNameExponent);
  } else {
    settings->server_key.bits = RsaNumberBits(settings->server_key.modulus);
  }
}

// The journal that the lines name, opened; both settings or neither. A
// frame of its own, off the stack while the settings file is read.
__attribute__((noinline)) void TakeJournal(const char* path, SettingsLines* lines, shared::SettingsError* error) {
  JournalSettings* journal = &lines->settings->journal;
  if (lines->journal_line == 0) {
    if (lines->journal_key_line != 0) shared::SetSettingMissing(error, kNameJournal);
    return;
  }
  if (lines->journal_key_line == 0) return shared::SetSettingMissing(error, kNameJournalKey);
  char journal_path[shared::kSettingsPathCapacity];
  char problem[shared::kSettingsProblemCapacity] = "";
  if (!SettingsRelativePath(path, lines->journal, journal_path, sizeof journal_path)) {
    shared::SetSettingsProblem(error, lines->journal_line, "%s: path too long", kNameJournal);
  } else if (!OpenReversalJournal(journal_path, lines->journal_key, &journal->journal, problem,
                                  sizeof problem)) {
    shared::SetSettingsProblem(error, lines->journal_line, "%s \"%s\" %s", kNameJournal,
                               lines->journal, problem);
  } else {
    journal->configured = true;
  }
}

}  // namespace

bool ResolveClientSettingsPath(char* path, int capacity, shared::SettingsError* error) {
  return shared::ResolveSettingsPath(kSettingsEnvironment, kSettingsDefaultName, path,
                                     static_cast<std::size_t>(capacity), error);
}

bool ReadClientSettings(const char* path, ClientSettings* settings, shared::SettingsError* error) {
  std::memset(settings, 0, sizeof *settings);
  SettingsLines lines;
  std::memset(&lines, 0, sizeof lines);
  lines.settings = settings;
  const bool read = shared::ReadSettingsFile(path, &HandleSetting, &lines, error);
  if (read) TakeServerKey(path, &lines, error);
  if (read && error->problem[0] == '\0') {
    ResolveTraceSettings(path, lines.trace, &settings->trace, error);
  }
  if (read && error->problem[0] == '\0') TakeJournal(path, &lines, error);
  shared::SecureWipe(lines.journal_key, sizeof lines.journal_key);
  if (read && error->problem[0] == '\0') return true;
  if (settings->journal.configured) CloseReversalJournal(&settings->journal.journal);
  settings->journal.configured = false;
  return false;
}

}  // namespace authlink
