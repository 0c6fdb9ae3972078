// The client's deployment settings: the settings file named by
// AUTHLINK_CONFIG (or "authlink.conf" in the current directory) and the
// server's public key it gives:
//
//     server_public_key = server.pem          # PEM, relative to the file's folder
// or
//     server_public_key_modulus = C0FFEE...   # big-endian hexadecimal
//     server_public_key_exponent = 010001
//
// and, opt-in, the reversal journal (both or neither):
//
//     reversal_journal = reversals.journal    # relative to the file's folder
//     reversal_journal_key = <32 hex digits>
//
// and, opt-in, the trace (trace_settings.h).
#ifndef AUTHLINK_CLIENT_CLIENT_SETTINGS_H
#define AUTHLINK_CLIENT_CLIENT_SETTINGS_H

#include "authlink/client/trace_settings.h"
#include "authlink/crypto/rsa.h"
#include "authlink/journal/reversal_journal.h"
#include "shared/settings_file.h"

namespace authlink {

constexpr char kSettingsEnvironment[] = "AUTHLINK_CONFIG";
constexpr char kSettingsDefaultName[] = "authlink.conf";

// The reversal journal that the settings name, opened (its folder checked,
// its key inside), or none.
struct JournalSettings {
  bool configured;
  ReversalJournal journal;
};

// What the settings file says, its file names resolved.
struct ClientSettings {
  RsaPublicKey server_key;
  // The key file the key came from ("" when it was given as numbers).
  char key_path[shared::kSettingsPathCapacity];
  JournalSettings journal;
  TraceSettings trace;
};

// The settings file's path, from the environment or the default name.
bool ResolveClientSettingsPath(char* path, int capacity, shared::SettingsError* error);

// A file named in the settings: as written when absolute, else next to the
// settings file at settings_path. False when the result does not fit.
bool SettingsRelativePath(const char* settings_path, const char* file, char* path,
                          std::size_t capacity);

// Reads the settings file at path (and the key file it names) into
// *settings. False with error describing the file, the line and the problem
// (never a key value); *settings is then of no use. A journal named in a
// folder that is missing or cannot be written is such a problem.
bool ReadClientSettings(const char* path, ClientSettings* settings, shared::SettingsError* error);

}  // namespace authlink

#endif
