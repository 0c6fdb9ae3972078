#include "authlink/client/server_key_cache.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/client_settings.h"
#include "authlink/client/trace_log.h"
#include "authlink/platform/file_stamp.h"
#include "authlink/platform/secret_memory.h"
#include "shared/bounded_lock.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// The journal of the cached settings: its derived keys stay here while the
// settings hold, on pages of their own that core dumps leave out, wiped
// when the library unloads.
struct alignas(kSecretPageSize) SecretPages {
  JournalSettings journal;
};
static_assert(sizeof(SecretPages) % kSecretPageSize == 0, "whole pages");
SecretPages g_secret_pages;

struct SecretPagesGuard {
  SecretPagesGuard() { ExcludeFromCoreDumps(&g_secret_pages, sizeof g_secret_pages); }
  ~SecretPagesGuard() { shared::SecureWipe(&g_secret_pages, sizeof g_secret_pages); }
};
SecretPagesGuard g_secret_pages_guard;

// The last key loaded, with the stamps of the files it came from. The public
// key is no secret.
struct KeyCache {
  bool valid;
  bool from_key_file;
  char settings_path[shared::kSettingsPathCapacity];
  char key_path[shared::kSettingsPathCapacity];
  FileStamp settings_stamp;
  FileStamp key_stamp;
  ServerKey key;
  JournalSettings& journal;
};
KeyCache g_key_cache{false, false, {}, {}, {}, {}, {}, g_secret_pages.journal};
shared::BoundedLock g_key_cache_lock;

// True when the file still has the stamp it had when it was loaded.
bool Unchanged(const char* path, const FileStamp& loaded) {
  FileStamp now;
  return ReadFileStamp(path, &now) && SameFileStamp(now, loaded);
}

// Under the lock.
bool CacheHolds(const char* settings_path) {
  const KeyCache& cache = g_key_cache;
  return cache.valid && std::strcmp(cache.settings_path, settings_path) == 0 &&
         Unchanged(cache.settings_path, cache.settings_stamp) &&
         (!cache.from_key_file || Unchanged(cache.key_path, cache.key_stamp));
}

// Remembers a key just loaded from settled files, unless one changed while it
// was read. Files modified moments ago are read again next time. Under the
// lock.
void Remember(const char* settings_path, const FileStamp& settings_stamp,
              const ClientSettings& settings, const ServerKey& key) {
  KeyCache& cache = g_key_cache;
  if (cache.journal.configured) CloseReversalJournal(&cache.journal.journal);
  cache.journal.configured = false;
  cache.valid = false;
  FileStamp after;
  if (!settings_stamp.settled || !ReadFileStamp(settings_path, &after) ||
      !SameFileStamp(after, settings_stamp)) {
    return;
  }
  cache.from_key_file = settings.key_path[0] != '\0';
  if (cache.from_key_file &&
      (!ReadFileStamp(settings.key_path, &cache.key_stamp) || !cache.key_stamp.settled)) {
    return;
  }
  std::snprintf(cache.settings_path, sizeof cache.settings_path, "%s", settings_path);
  std::snprintf(cache.key_path, sizeof cache.key_path, "%s", settings.key_path);
  cache.settings_stamp = settings_stamp;
  cache.key = key;
  cache.journal = settings.journal;
  cache.valid = true;
}

}  // namespace

bool LoadServerKey(ServerKey* key, JournalSettings* journal) {
  shared::SettingsError error;
  char path[shared::kSettingsPathCapacity];
  if (!ResolveClientSettingsPath(path, sizeof path, &error)) {
    shared::ReportSettingsError("authlink", error);
    return false;
  }
  {
    const shared::LockHold hold(&g_key_cache_lock);
    if (hold.held() && CacheHolds(path)) {
      *key = g_key_cache.key;
      if (journal != nullptr) *journal = g_key_cache.journal;
      return true;
    }
  }
  FileStamp settings_stamp;
  bool stamped = ReadFileStamp(path, &settings_stamp);
  ClientSettings settings;
  if (!ReadClientSettings(path, &settings, &error)) {
    shared::ReportSettingsError("authlink", error);
    return false;
  }
  key->public_key = settings.server_key;
  RsaPrepareKey(&key->prepared, &key->public_key);
  // The trace changes only with the settings, so a cached key needs no call.
  UseTraceSettings(settings.trace);
  if (stamped) {
    const shared::LockHold hold(&g_key_cache_lock);
    if (hold.held()) Remember(path, settings_stamp, settings, *key);
  }
  if (journal != nullptr) *journal = settings.journal;
  if (settings.journal.configured) CloseReversalJournal(&settings.journal.journal);
  return true;
}

}  // namespace authlink
