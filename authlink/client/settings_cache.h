// What a call takes from the settings besides the server key: the reversal
// journal, opened by its own module, and the trace's settings. Kept while
// the settings file keeps its stamp (shared/stamp_cache.h); the journal's
// derived keys (never the journal key) on pages of their own that core dumps
// leave out, wiped when the library unloads. Copied out under a bounded
// lock, never handed out by address.
#ifndef AUTHLINK_CLIENT_SETTINGS_CACHE_H
#define AUTHLINK_CLIENT_SETTINGS_CACHE_H

#include "authlink/client/client_settings.h"
#include "authlink/client/trace_settings.h"
#include "authlink/journal/reversal_journal.h"
#include "shared/settings_file.h"

namespace authlink {

struct JournalSettings {
  bool configured;
  ReversalJournal journal;  // open when configured: CloseReversalJournal wipes its keys
};

// The journal that settings name, opened (configured false when they name
// none); settings->journal_key is wiped either way. False with error naming
// the setting and the problem.
bool OpenSettingsJournal(ClientSettings* settings, JournalSettings* journal,
                         shared::SettingsError* error);

// The journal and the trace settings of the settings file at settings_path,
// kept or read afresh. False with error naming the file, the line and the
// problem.
bool LoadCallSettings(const char* settings_path, JournalSettings* journal, TraceSettings* trace,
                      shared::SettingsError* error);

}  // namespace authlink

#endif
