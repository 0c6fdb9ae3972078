#include "authlink/client/settings_cache.h"

#include <cstring>

#include "authlink/client/client_settings.h"
#include "authlink/platform/secret_memory.h"
#include "shared/bounded_lock.h"
#include "shared/secure_wipe.h"
#include "shared/stamp_cache.h"

namespace authlink {
namespace {

// The kept journal's derived keys stay here while the settings hold.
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

struct SettingsCache {
  shared::BoundedLock lock;
  shared::StampCache source;
  TraceSettings trace;
  JournalSettings& journal;
};
SettingsCache g_settings_cache{{}, {}, {}, g_secret_pages.journal};

// The settings read afresh, the journal opened, and kept when the file
// allows. A frame of its own, which the warm path never has on its stack.
__attribute__((noinline)) bool ReadCallSettings(const char* settings_path,
                                                JournalSettings* journal, TraceSettings* trace,
                                                shared::SettingsError* error) {
  const shared::ReadingStart start = shared::BeginReading(settings_path);
  ClientSettings settings;
  if (!ReadClientSettings(settings_path, &settings, error) ||
      !OpenSettingsJournal(&settings, journal, error)) {
    return false;
  }
  *trace = settings.trace;
  const shared::LockHold hold(&g_settings_cache.lock);
  if (!hold.held()) return true;
  SettingsCache& cache = g_settings_cache;
  if (cache.journal.configured) CloseReversalJournal(&cache.journal.journal);
  cache.journal.configured = false;
  if (shared::RememberReading(&cache.source, settings_path, start, nullptr)) {
    cache.journal = *journal;
    cache.trace = *trace;
  }
  return true;
}

}  // namespace

bool OpenSettingsJournal(ClientSettings* settings, JournalSettings* journal,
                 shared::SettingsError* error) {
  journal->configured = false;
  if (settings->journal.path[0] == '\0') return true;
  char problem[shared::kSettingsProblemCapacity] = "";
  journal->configured = OpenReversalJournal(settings->journal.path, settings->journal_key,
                                            &journal->journal, problem, sizeof problem);
  shared::SecureWipe(settings->journal_key, sizeof settings->journal_key);
  if (!journal->configured) SetJournalProblem(settings->journal, problem, error);
  return journal->configured;
}

bool LoadCallSettings(const char* settings_path, JournalSettings* journal, TraceSettings* trace,
                      shared::SettingsError* error) {
  {
    const shared::LockHold hold(&g_settings_cache.lock);
    if (hold.held() && shared::ReadingHolds(g_settings_cache.source, settings_path)) {
      *journal = g_settings_cache.journal;
      *trace = g_settings_cache.trace;
      return true;
    }
  }
  return ReadCallSettings(settings_path, journal, trace, error);
}

}  // namespace authlink
