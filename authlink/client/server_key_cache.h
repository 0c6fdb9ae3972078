// The server key (and the reversal journal) of the last settings read,
// reused while the settings file and the key file keep the stamps they had
// when they were read (and were last written over two seconds before). Safe
// under overlapping calls: the record is copied out under a lock, never
// handed out by address.
#ifndef AUTHLINK_CLIENT_SERVER_KEY_CACHE_H
#define AUTHLINK_CLIENT_SERVER_KEY_CACHE_H

#include "authlink/client/client_settings.h"
#include "authlink/crypto/rsa.h"

namespace authlink {

// The server key as a key exchange uses it. prepared holds the same key with
// its Montgomery context, worked out once per load rather than per exchange;
// a record whose prepared key is not that of public_key (one built by hand)
// is prepared again where it is used.
struct ServerKey {
  RsaPublicKey public_key;
  RsaPreparedKey prepared{};
};

// The key of the current settings, from the cache or read afresh, and into
// *journal (when not null) the journal they name. False after writing one
// English line to stderr naming the file, the line and the problem; nothing
// is written then. A journal copied out holds its derived keys:
// CloseReversalJournal wipes them.
bool LoadServerKey(ServerKey* key, JournalSettings* journal = nullptr);

}  // namespace authlink

#endif
