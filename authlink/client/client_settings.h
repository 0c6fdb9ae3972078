// Reads the client's settings file into a plain record: where the server key
// comes from, where the reversal journal is and its key, the trace's
// settings, every file name resolved against the settings file's folder.
// Nothing is opened here but the settings file: the key cache reads the key
// file, the journal's module opens the journal, the trace's the trace. The
// settings themselves are listed in docs/settings.md.
#ifndef AUTHLINK_CLIENT_CLIENT_SETTINGS_H
#define AUTHLINK_CLIENT_CLIENT_SETTINGS_H

#include "authlink/client/trace_settings.h"
#include "authlink/crypto/rsa.h"
#include "authlink/journal/reversal_journal.h"
#include "shared/settings_file.h"

namespace authlink {

constexpr char kSettingsEnvironment[] = "AUTHLINK_CONFIG";
constexpr char kSettingsDefaultName[] = "authlink.conf";
constexpr char kKeyFileSetting[] = "server_public_key";
constexpr char kJournalSetting[] = "reversal_journal";

// A file a setting names: its line, and the name as written (its tail, from
// name_at on) resolved against the settings file's folder.
struct NamedFile {
  char path[shared::kSettingsPathCapacity];  // "" when the setting is absent
  int line;
  int name_at;
};

struct ClientSettings {
  NamedFile key_file;        // the server key's file; none when given as numbers:
  RsaPublicKey key_numbers;  // then the key itself, bits set
  NamedFile journal;         // none when there is no journal
  unsigned char journal_key[kJournalKeySize];  // secret: whoever reads the record wipes it
  TraceSettings trace;
};

// The settings file's path, from the environment or the default name.
bool ResolveClientSettingsPath(char* path, int capacity, shared::SettingsError* error);

// Reads the settings file at path into *settings. False with error naming
// the line and the problem (never a key value); *settings then holds no key.
bool ReadClientSettings(const char* path, ClientSettings* settings, shared::SettingsError* error);

// Problems with the files the settings name, reported at their lines with
// the names as written: the key file's (`server_public_key "NAME": PROBLEM`)
// and the journal's (`reversal_journal "NAME" PROBLEM`, PROBLEM worded by
// OpenReversalJournal).
void SetKeyFileProblem(const NamedFile& file, const char* problem, shared::SettingsError* error);
void SetJournalProblem(const NamedFile& file, const char* problem, shared::SettingsError* error);

}  // namespace authlink

#endif
