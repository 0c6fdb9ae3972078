#include "inkcodec/sign_settings.h"

#include <cstring>

#include "shared/secure_wipe.h"
#include "shared/settings_file.h"
#include "inkcodec/hex_text.h"

namespace inkcodec {
namespace {

constexpr char kMasterName[] = "sign_master_key";
constexpr char kKeyPrefix[] = "sign_key_";
constexpr char kBitmapDirName[] = "sign_bmp_dir";
constexpr std::size_t kKeyPrefixLength = sizeof kKeyPrefix - 1;

// What one read of the file found. Only the two keys the call needs are
// kept; the other entries leave just their line number (for duplicates).
struct Found {
  int wanted;                              // entry number needed, 0 for none
  int key_line[kSignKeyCount + 1];         // line of sign_key_NN, 0 if absent
  int master_line;
  int bitmap_dir_line;
  bool master_ok;
  bool key_ok;
  char master_text[kKeyTextSize];
  char key_text[kKeyTextSize];
  char bitmap_dir[shared::kSettingsLineCapacity];
};

// 1..99 for "sign_key_01".."sign_key_99", else 0.
int KeyNumber(const char* name) {
  if (std::strncmp(name, kKeyPrefix, kKeyPrefixLength) != 0) return 0;
  const char* d = name + kKeyPrefixLength;
  if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2] != '\0') return 0;
  return (d[0] - '0') * 10 + (d[1] - '0');
}

// Copies 16 digits upper case; false unless the value is exactly 16 digits.
bool TakeKeyDigits(const char* value, char* text) {
  if (!IsHexDigits(value, kKeyDigits)) return false;
  for (int i = 0; i < kKeyDigits; ++i) {
    char c = value[i];
    text[i] = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  text[kKeyDigits] = '\0';
  return true;
}

bool Twice(int first_line, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  shared::SetSettingsProblem(error, entry.line, "%s is set twice (first on line %d)", entry.name,
                          first_line);
  return false;
}

bool TakeEntry(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  Found* found = static_cast<Found*>(context);
  if (std::strcmp(entry.name, kMasterName) == 0) {
    if (found->master_line != 0) return Twice(found->master_line, entry, error);
    found->master_line = entry.line;
    found->master_ok = TakeKeyDigits(entry.value, found->master_text);
    return true;
  }
  if (std::strcmp(entry.name, kBitmapDirName) == 0) {
    if (found->bitmap_dir_line != 0) return Twice(found->bitmap_dir_line, entry, error);
    found->bitmap_dir_line = entry.line;
    std::memcpy(found->bitmap_dir, entry.value, std::strlen(entry.value) + 1);
    return true;
  }
  const int number = KeyNumber(entry.name);
  if (number == 0) {
    shared::SetSettingsProblem(error, entry.line, "unknown setting name \"%s\"", entry.name);
    return false;
  }
  if (found->key_line[number] != 0) return Twice(found->key_line[number], entry, error);
  found->key_line[number] = entry.line;
  if (number == found->wanted) found->key_ok = TakeKeyDigits(entry.value, found->key_text);
  return true;
}

// Fails with the problem of a key that is needed but absent or malformed.
bool CheckKey(const char* name, int line, bool ok, shared::SettingsError* error) {
  if (line == 0) {
    shared::SetSettingsProblem(error, 0, "%s is missing", name);
    return false;
  }
  if (!ok) {
    shared::SetSettingsProblem(error, line, "%s is not %d hexadecimal digits", name, kKeyDigits);
    return false;
  }
  return true;
}

// Reads the settings for entry index and, when path is given, the bitmap
// path. Reports and returns false on any problem that concerns the call.
bool Load(int index, SignKey* key, char* path, std::size_t capacity) {
  shared::SettingsError error;
  char file[shared::kSettingsPathCapacity];
  Found found;
  std::memset(&found, 0, sizeof found);
  found.wanted = index;

  bool ok = shared::ResolveSettingsPath(kSettingsEnvironment, kSettingsDefaultName, file,
                                     sizeof file, &error) &&
            shared::ReadSettingsFile(file, &TakeEntry, &found, &error) &&
            CheckKey(kMasterName, found.master_line, found.master_ok, &error);
  if (ok) {
    char name[sizeof kKeyPrefix + 2];
    name[0] = '\0';
    std::memcpy(name, kKeyPrefix, kKeyPrefixLength);
    name[kKeyPrefixLength] = static_cast<char>('0' + index / 10);
    name[kKeyPrefixLength + 1] = static_cast<char>('0' + index % 10);
    name[kKeyPrefixLength + 2] = '\0';
    ok = CheckKey(name, found.key_line[index], found.key_ok, &error);
  }
  if (ok && path != nullptr) {
    const char* dir = found.bitmap_dir;
    std::size_t dir_length = std::strlen(dir);
    const bool slash = dir_length > 0 && dir[dir_length - 1] != '/';
    const std::size_t need = dir_length + (slash ? 1 : 0) + sizeof kSignBitmapName;
    if (found.bitmap_dir_line != 0 && dir_length == 0) {
      shared::SetSettingsProblem(&error, found.bitmap_dir_line, "%s is empty", kBitmapDirName);
      ok = false;
    } else if (need > capacity) {
      shared::SetSettingsProblem(&error, found.bitmap_dir_line, "%s is too long", kBitmapDirName);
      ok = false;
    } else {
      std::memcpy(path, dir, dir_length);
      if (slash) path[dir_length++] = '/';
      std::memcpy(path + dir_length, kSignBitmapName, sizeof kSignBitmapName);
    }
  }
  if (ok) {
    std::memcpy(key->master_text, found.master_text, kKeyTextSize);
    std::memcpy(key->key_text, found.key_text, kKeyTextSize);
  } else {
    shared::ReportSettingsError(error);
  }
  shared::SecureWipe(&found, sizeof found);
  return ok;
}

}  // namespace

int ParseKeyIndex(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= kSignKeyCount) value = value * 10 + (*p - '0');  // saturates above 99
  }
  if (negative || value < 1 || value > kSignKeyCount) return 0;
  return value;
}

bool LoadSignKey(int index, SignKey* key) {
  if (index < 1 || index > kSignKeyCount) return false;
  return Load(index, key, nullptr, 0);
}

bool LookupSignKey(const char* key_index_text, SignKey* key) {
  return LoadSignKey(ParseKeyIndex(key_index_text), key);
}

bool LoadSignKeyAndBitmapPath(int index, SignKey* key, char* path, std::size_t capacity) {
  if (index < 1 || index > kSignKeyCount || capacity == 0) return false;
  return Load(index, key, path, capacity);
}

}  // namespace inkcodec
