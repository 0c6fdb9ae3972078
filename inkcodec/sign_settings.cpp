#include "inkcodec/sign_settings.h"

#include <cstring>
#include <mutex>

#include "shared/decimal_text.h"
#include "shared/file_stamp.h"
#include "shared/secure_wipe.h"
#include "shared/settings_file.h"
#include "inkcodec/hex_text.h"

namespace inkcodec {
namespace {

constexpr char kMasterName[] = "sign_master_key";
constexpr char kKeyPrefix[] = "sign_key_";
constexpr char kBitmapDirName[] = "sign_bmp_dir";
constexpr std::size_t kKeyPrefixLength = sizeof kKeyPrefix - 1;
constexpr std::size_t kKeyNameSize = kKeyPrefixLength + 3;  // "sign_key_NN" and terminator

// One key setting as the file gives it.
struct KeySetting {
  int line;   // 0 when absent
  bool ok;    // exactly 16 hexadecimal digits
  char text[kKeyTextSize];
};

// One table entry, with its working key once a call has needed it.
struct EntrySetting {
  KeySetting key;
  bool unwrapped;
  WorkingKey working;
};

// One reading of the settings file, kept while the file's stamp holds.
struct SettingsTable {
  bool kept;  // read from a settled file that did not change meanwhile
  char path[shared::kSettingsPathCapacity];
  shared::FileStamp stamp;
  bool usable;                // false: every call fails with file_error
  shared::SettingsError file_error;
  KeySetting master;
  int bitmap_dir_line;
  char bitmap_dir[shared::kSettingsLineCapacity];
  EntrySetting entry[kSignKeyCount + 1];  // [0] unused
};

std::mutex g_table_lock;
SettingsTable g_table;

// The kept keys go when the library unloads.
struct WipeAtUnload {
  ~WipeAtUnload() { WipeSignKeyCache(); }
};
WipeAtUnload g_wipe_at_unload;

void ClearTable() { shared::SecureWipe(&g_table, sizeof g_table); }

// 1..99 for "sign_key_01".."sign_key_99", else 0.
int KeyNumber(const char* name) {
  if (std::strncmp(name, kKeyPrefix, kKeyPrefixLength) != 0) return 0;
  const char* d = name + kKeyPrefixLength;
  if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2] != '\0') return 0;
  return (d[0] - '0') * 10 + (d[1] - '0');
}

bool TakeKey(const shared::SettingsEntry& entry, KeySetting* key, shared::SettingsError* error) {
  if (!shared::TakeSettingOnce(entry, &key->line, error)) return false;
  key->ok = IsHexDigits(entry.value, kKeyDigits);
  if (key->ok) {
    for (int i = 0; i < kKeyDigits; ++i) {
      const char c = entry.value[i];
      key->text[i] = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    key->text[kKeyDigits] = '\0';
  }
  return true;
}

bool TakeEntry(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  SettingsTable* table = static_cast<SettingsTable*>(context);
  if (std::strcmp(entry.name, kMasterName) == 0) return TakeKey(entry, &table->master, error);
  if (std::strcmp(entry.name, kBitmapDirName) == 0) {
    if (!shared::TakeSettingOnce(entry, &table->bitmap_dir_line, error)) return false;
    std::memcpy(table->bitmap_dir, entry.value, std::strlen(entry.value) + 1);
    return true;
  }
  const int number = KeyNumber(entry.name);
  if (number == 0) return shared::RefuseUnknownSetting(entry, error);
  return TakeKey(entry, &table->entry[number].key, error);
}

// True when the table holds the reading of path and the file still has the
// stamp it had then.
bool TableHolds(const char* path) {
  shared::FileStamp now;
  return g_table.kept && std::strcmp(g_table.path, path) == 0 &&
         shared::ReadFileStamp(path, &now) && shared::SameFileStamp(now, g_table.stamp);
}

// Reads path into the table. The reading is kept for later calls only when
// the file had settled and did not change while it was read.
void ReadTable(const char* path) {
  ClearTable();
  shared::FileStamp before;
  const bool stamped = shared::ReadFileStamp(path, &before);
  std::memcpy(g_table.path, path, std::strlen(path) + 1);
  g_table.usable = shared::ReadSettingsFile(path, &TakeEntry, &g_table, &g_table.file_error);
  shared::FileStamp after;
  if (stamped && before.settled && shared::ReadFileStamp(path, &after) &&
      shared::SameFileStamp(before, after)) {
    g_table.stamp = before;
    g_table.kept = true;
  }
}

// Fails with the problem of a key that is needed but absent or malformed.
bool CheckKey(const char* name, const KeySetting& key, shared::SettingsError* error) {
  if (key.line == 0) {
    shared::SetSettingMissing(error, name);
    return false;
  }
  if (!key.ok) {
    shared::SetSettingsProblem(error, key.line, "%s is not %d hexadecimal digits", name,
                               kKeyDigits);
    return false;
  }
  return true;
}

// "sign.bmp" inside sign_bmp_dir, or alone.
bool BitmapPath(char* path, std::size_t capacity, shared::SettingsError* error) {
  const char* dir = g_table.bitmap_dir;
  std::size_t dir_length = std::strlen(dir);
  const bool slash = dir_length > 0 && dir[dir_length - 1] != '/';
  const std::size_t need = dir_length + (slash ? 1 : 0) + sizeof kSignBitmapName;
  if (g_table.bitmap_dir_line != 0 && dir_length == 0) {
    shared::SetSettingEmpty(error, g_table.bitmap_dir_line, kBitmapDirName);
    return false;
  }
  if (need > capacity) {
    shared::SetSettingsProblem(error, g_table.bitmap_dir_line, "%s is too long", kBitmapDirName);
    return false;
  }
  std::memcpy(path, dir, dir_length);
  if (slash) path[dir_length++] = '/';
  std::memcpy(path + dir_length, kSignBitmapName, sizeof kSignBitmapName);
  return true;
}

// What a call takes from the settings; null for what it does not need.
struct Wanted {
  SignKey* texts;
  WorkingKey* working;
  char* path;
  std::size_t capacity;
};

// Hands out entry index (and the bitmap path) from the table, brought up to
// date first. False, with error set, on any problem that concerns the call.
bool TakeFromTable(int index, const Wanted& wanted, shared::SettingsError* error) {
  char file[shared::kSettingsPathCapacity];
  if (!shared::ResolveSettingsPath(kSettingsEnvironment, kSettingsDefaultName, file, sizeof file,
                                   error)) {
    return false;
  }
  if (!TableHolds(file)) ReadTable(file);
  if (!g_table.usable) {
    *error = g_table.file_error;
    return false;
  }
  EntrySetting& entry = g_table.entry[index];
  char name[kKeyNameSize];
  std::memcpy(name, kKeyPrefix, kKeyPrefixLength);
  name[kKeyPrefixLength] = static_cast<char>('0' + index / 10);
  name[kKeyPrefixLength + 1] = static_cast<char>('0' + index % 10);
  name[kKeyPrefixLength + 2] = '\0';
  if (!CheckKey(kMasterName, g_table.master, error) || !CheckKey(name, entry.key, error) ||
      (wanted.path != nullptr && !BitmapPath(wanted.path, wanted.capacity, error))) {
    return false;
  }
  SignKey texts;
  std::memcpy(texts.master_text, g_table.master.text, kKeyTextSize);
  std::memcpy(texts.key_text, entry.key.text, kKeyTextSize);
  if (wanted.texts != nullptr) *wanted.texts = texts;
  if (wanted.working != nullptr) {
    if (!entry.unwrapped) {
      UnwrapSignKey(texts, &entry.working);
      entry.unwrapped = true;
    }
    *wanted.working = entry.working;
  }
  shared::SecureWipe(&texts, sizeof texts);
  return true;
}

bool Load(int index, const Wanted& wanted) {
  if (index < 1 || index > kSignKeyCount) return false;
  if (wanted.path != nullptr && wanted.capacity == 0) return false;
  shared::SettingsError error;
  bool ok;
  {
    std::lock_guard<std::mutex> hold(g_table_lock);
    ok = TakeFromTable(index, wanted, &error);
  }
  if (!ok) shared::ReportSettingsError(error);
  return ok;
}

}  // namespace

int ParseKeyIndex(const char* text) {
  const int value = shared::ReadDecimalSaturating(text, kSignKeyCount + 1);
  return value >= 1 && value <= kSignKeyCount ? value : 0;
}

bool LoadWorkingKey(int index, WorkingKey* key) { return Load(index, {nullptr, key, nullptr, 0}); }

bool LoadWorkingKeyAndBitmapPath(int index, WorkingKey* key, char* path, std::size_t capacity) {
  return Load(index, {nullptr, key, path, capacity});
}

bool LoadSignKey(int index, SignKey* key) { return Load(index, {key, nullptr, nullptr, 0}); }

bool LoadSignKeyAndBitmapPath(int index, SignKey* key, char* path, std::size_t capacity) {
  return Load(index, {key, nullptr, path, capacity});
}

void WipeSignKeyCache() {
  std::lock_guard<std::mutex> hold(g_table_lock);
  ClearTable();
}

}  // namespace inkcodec
