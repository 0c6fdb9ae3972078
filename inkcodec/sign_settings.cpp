#include "inkcodec/sign_settings.h"

#include <cstdint>

#include <cstddef>
#include <cstring>

#include "shared/bounded_lock.h"
#include "shared/character_class.h"
#include "shared/decimal_text.h"
#include "shared/hex_text.h"
#include "shared/secure_wipe.h"
#include "shared/settings_file.h"
#include "shared/stamp_cache.h"

namespace inkcodec {
namespace {

constexpr char kMasterName[] = "sign_master_key";
constexpr char kKeyPrefix[] = "sign_key_";
constexpr char kBitmapDirName[] = "sign_bmp_dir";
constexpr std::size_t kKeyPrefixLength = sizeof kKeyPrefix - 1;
constexpr std::size_t kKeyNameSize = kKeyPrefixLength + 3;  // "sign_key_NN" and terminator
constexpr int32_t kKeyDigits = 2 * kDesKeySize;  // one key as hexadecimal text

// One key setting as the file gives it.
struct KeySetting {
  int32_t line;  // 0 when absent
  bool ok;   // exactly 16 hexadecimal digits
  uint8_t bytes[kDesKeySize];
};

// One reading of the settings file.
struct SettingsReading {
  KeySetting master;
  KeySetting entry[kSignKeyCount + 1];  // [0] unused
  int32_t bitmap_dir_line;
  char bitmap_dir[shared::kSettingsLineCapacity];
};

// The reading the exports use, kept while the file's stamp holds. No key
// text and no master key stays in it: the entries are unwrapped as soon as
// the file has been read, and their bytes are wiped.
struct SettingsTable {
  shared::StampCache source;  // kept: read from a settled file that did not change meanwhile
  bool usable;  // false: every call fails with file_error
  shared::SettingsError file_error;
  SettingsReading reading;  // key bytes wiped
  WorkingKey working[kSignKeyCount + 1];
  char resolved[shared::kSettingsPathCapacity];  // the holder's scratch: the name now
};

shared::BoundedLock g_table_lock;
SettingsTable g_table;

void ClearTable() { shared::SecureWipe(&g_table, sizeof g_table); }

// Everything but the scratch name, which a reading is made from.
void ClearReading() { shared::SecureWipe(&g_table, offsetof(SettingsTable, resolved)); }

// The kept keys go when the library unloads.
struct WipeAtUnload {
  ~WipeAtUnload() { WipeSignKeyCache(); }
};
WipeAtUnload g_wipe_at_unload;

// 1..99 for "sign_key_01".."sign_key_99", else 0.
int32_t KeyNumber(const char* name) {
  if (std::strncmp(name, kKeyPrefix, kKeyPrefixLength) != 0) return 0;
  const char* d = name + kKeyPrefixLength;
  if (!shared::IsDecimalDigit(d[0]) || !shared::IsDecimalDigit(d[1]) || d[2] != '\0') return 0;
  return shared::ReadDecimal(d, 2);
}

bool TakeKey(const shared::SettingsEntry& entry, KeySetting* key, shared::SettingsError* error) {
  if (!shared::TakeSettingOnce(entry, &key->line, error)) return false;
  key->ok = shared::ReadHexBytes(entry.value, key->bytes, kDesKeySize);
  return true;
}

bool TakeEntry(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  SettingsReading* reading = static_cast<SettingsReading*>(context);
  if (std::strcmp(entry.name, kMasterName) == 0) return TakeKey(entry, &reading->master, error);
  if (std::strcmp(entry.name, kBitmapDirName) == 0) {
    if (!shared::TakeSettingOnce(entry, &reading->bitmap_dir_line, error)) return false;
    std::memcpy(reading->bitmap_dir, entry.value, std::strlen(entry.value) + 1);
    return true;
  }
  const int32_t number = KeyNumber(entry.name);
  if (number == 0) return shared::RefuseUnknownSetting(entry, error);
  return TakeKey(entry, &reading->entry[number], error);
}

// The settings file's name, from the environment or the default.
bool ResolvePath(char* file, shared::SettingsError* error) {
  return shared::ResolveSettingsPath(kSettingsEnvironment, kSettingsDefaultName, file,
                                     shared::kSettingsPathCapacity, error);
}

// Reads the file into *reading; false, with error set, when the file as a
// whole cannot be used.
bool ReadSettings(const char* file, SettingsReading* reading, shared::SettingsError* error) {
  std::memset(reading, 0, sizeof *reading);
  return shared::ReadSettingsFile(file, &TakeEntry, reading, error);
}

// Every entry's working key: its bytes decrypted under the master key.
void UnwrapEntries(SettingsReading* reading, WorkingKey* working) {
  if (!reading->master.ok) return;
  DesKeySchedule master;
  DesSetKey(reading->master.bytes, &master);
  uint8_t unwrapped[kDesKeySize];
  for (int32_t i = 1; i <= kSignKeyCount; ++i) {
    if (!reading->entry[i].ok) continue;
    DesCryptBlocks(master, kDesDecrypt, reading->entry[i].bytes, unwrapped, 1);
    DesSetKey(unwrapped, &working[i].schedule);
  }
  shared::SecureWipe(unwrapped, sizeof unwrapped);
  shared::SecureWipe(&master, sizeof master);
}

// Wipes the key bytes of a reading, keeping where and whether each was given.
void WipeKeyBytes(SettingsReading* reading) {
  shared::SecureWipe(reading->master.bytes, sizeof reading->master.bytes);
  for (KeySetting& key : reading->entry) shared::SecureWipe(key.bytes, sizeof key.bytes);
}

// Reads file into the table and unwraps its entries. The reading is kept for
// later calls only when the file had settled and did not change while it
// was read.
void ReadTable(const char* file) {
  ClearReading();
  const shared::ReadingStart start = shared::BeginReading(file);
  g_table.usable = ReadSettings(file, &g_table.reading, &g_table.file_error);
  if (g_table.usable) UnwrapEntries(&g_table.reading, g_table.working);
  WipeKeyBytes(&g_table.reading);
  shared::RememberReading(&g_table.source, file, start, nullptr);
}

// Brings the table up to date with the settings file: false, with error
// set, when its name cannot be resolved or the file cannot be used.
bool RefreshTable(shared::SettingsError* error) {
  char* file = g_table.resolved;  // the lock's holder's alone, off the call's stack
  if (!ResolvePath(file, error)) return false;
  if (!shared::ReadingHolds(g_table.source, file)) ReadTable(file);
  if (!g_table.usable) *error = g_table.file_error;
  return g_table.usable;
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
bool BitmapPath(const SettingsReading& reading, char* path, std::size_t capacity,
                shared::SettingsError* error) {
  const char* dir = reading.bitmap_dir;
  std::size_t dir_length = std::strlen(dir);
  const bool slash = dir_length > 0 && dir[dir_length - 1] != '/';
  const std::size_t need = dir_length + (slash ? 1 : 0) + sizeof kSignBitmapName;
  if (reading.bitmap_dir_line != 0 && dir_length == 0) {
    shared::SetSettingEmpty(error, reading.bitmap_dir_line, kBitmapDirName);
    return false;
  }
  if (need > capacity) {
    shared::SetSettingsProblem(error, reading.bitmap_dir_line, "%s is too long", kBitmapDirName);
    return false;
  }
  std::memcpy(path, dir, dir_length);
  if (slash) path[dir_length++] = '/';
  std::memcpy(path + dir_length, kSignBitmapName, sizeof kSignBitmapName);
  return true;
}

// The problems of a reading that concern a call for entry index; the
// bitmap path goes to path when it is asked for.
bool CheckCall(const SettingsReading& reading, int32_t index, char* path, std::size_t capacity,
               shared::SettingsError* error) {
  char name[kKeyNameSize];
  std::memcpy(name, kKeyPrefix, kKeyPrefixLength);
  shared::WriteDecimal(index, 2, name + kKeyPrefixLength);  // index is 1..99 here
  name[kKeyPrefixLength + 2] = '\0';
  return CheckKey(kMasterName, reading.master, error) &&
         CheckKey(name, reading.entry[index], error) &&
         (path == nullptr || BitmapPath(reading, path, capacity, error));
}

bool LoadWorking(int32_t index, WorkingKey* key, char* path, std::size_t capacity) {
  if (index < 1 || index > kSignKeyCount || (path != nullptr && capacity == 0)) return false;
  shared::SettingsError error;
  bool ok;
  {
    const shared::LockHold hold(&g_table_lock);
    if (!hold.held()) return false;
    ok = RefreshTable(&error) && CheckCall(g_table.reading, index, path, capacity, &error);
    if (ok) *key = g_table.working[index];
  }
  if (!ok) shared::ReportSettingsError("inkcodec", error);
  return ok;
}

}  // namespace

int32_t ParseKeyIndex(const char* text) {
  const int32_t value = shared::ReadDecimalSaturating(text, kSignKeyCount + 1);
  return value >= 1 && value <= kSignKeyCount ? value : 0;
}

bool LoadWorkingKey(int32_t index, WorkingKey* key) { return LoadWorking(index, key, nullptr, 0); }

bool LoadWorkingKeyAndBitmapPath(int32_t index, WorkingKey* key, char* path, std::size_t capacity) {
  return LoadWorking(index, key, path, capacity);
}

void WipeSignKeyCache() {
  const shared::LockHold hold(&g_table_lock);  // wiped even when not had in time
  ClearTable();
}

}  // namespace inkcodec
