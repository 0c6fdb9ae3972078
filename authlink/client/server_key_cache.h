// The server key, read from the settings (and the key file they name) and
// prepared for the arithmetic once per reading, then kept while those files
// keep their stamps (shared/stamp_cache.h). The kept key is copied out
// under a bounded lock, never handed out by address; it is public.
#ifndef AUTHLINK_CLIENT_SERVER_KEY_CACHE_H
#define AUTHLINK_CLIENT_SERVER_KEY_CACHE_H

#include "authlink/crypto/rsa.h"
#include "shared/settings_file.h"

namespace authlink {

// The server key as a key exchange uses it: with its Montgomery context.
struct ServerKey {
  RsaPreparedKey prepared;
};

// The server key of the settings file at settings_path, kept or read
// afresh. False with error naming the file, the line and the problem
// (*key untouched then).
bool LoadServerKey(const char* settings_path, ServerKey* key, shared::SettingsError* error);

}  // namespace authlink

#endif
