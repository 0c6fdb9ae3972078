#include "authlink/client/server_key_cache.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/client_settings.h"
#include "authlink/crypto/rsa_public_key_reader.h"
#include "shared/bounded_lock.h"
#include "shared/input_file.h"
#include "shared/secure_wipe.h"
#include "shared/stamp_cache.h"

namespace authlink {
namespace {

// The last key loaded, and where it came from.
struct KeyCache {
  shared::BoundedLock lock;
  shared::StampCache source;
  ServerKey key;
};
KeyCache g_key_cache;

// The system's reason for a failed read, as the problem's text.
struct ReadProblem {
  char text[shared::kSettingsProblemCapacity];
};

// The key file's text: one buffer of the module, taken under its lock, so
// that a first call's stack need not hold 8 KB for it. The key is public;
// the text is wiped all the same once parsed.
struct KeyFileText {
  shared::BoundedLock lock;
  char text[kPublicKeyPemCapacity];
};
KeyFileText g_key_file_text;

bool ParseKeyText(shared::InputFile* file, char* text, std::size_t capacity, RsaPublicKey* key,
                  const char** problem, ReadProblem* read_problem) {
  static_assert(kPublicKeyPemCapacity > 1, "room for a terminator");
  std::size_t length = 0;
  long got = 0;
  while (length < capacity &&
         (got = shared::ReadInput(file, text + length, capacity - length)) > 0) {
    length += static_cast<std::size_t>(got);
  }
  if (got < 0) {
    char reason[sizeof read_problem->text - 16];
    shared::DescribeInputFailure(file->reason, reason, sizeof reason);
    std::snprintf(read_problem->text, sizeof read_problem->text, "read error: %s", reason);
    *problem = read_problem->text;
    return false;
  }
  if (length == capacity) {
    *problem = "is too large for a public key";
    return false;
  }
  return ParseRsaPublicKeyPem(text, length, key, problem);
}

bool ReadKeyFile(const NamedFile& file, RsaPublicKey* key, shared::SettingsError* error) {
  const char* problem = nullptr;
  ReadProblem read_problem;
  shared::InputFile input;
  bool ok = false;
  if (!shared::OpenInput(file.path, &input)) {
    problem = "cannot be opened";
  } else {
    {
      const shared::LockHold hold(&g_key_file_text.lock);
      if (hold.held()) {
        ok = ParseKeyText(&input, g_key_file_text.text, sizeof g_key_file_text.text, key,
                          &problem, &read_problem);
        shared::SecureWipe(g_key_file_text.text, sizeof g_key_file_text.text);
      } else {
        problem = "cannot be read now (another call is reading a key file)";
      }
    }
    shared::CloseInput(&input);
  }
  if (!ok) SetKeyFileProblem(file, problem, error);
  return ok;
}

// The key read afresh, prepared, and kept when its files allow. A frame of
// its own, which the warm path never has on its stack.
__attribute__((noinline)) bool ReadServerKey(const char* settings_path, ServerKey* key,
                                             shared::SettingsError* error) {
  const shared::ReadingStart start = shared::BeginReading(settings_path);
  ClientSettings settings;
  if (!ReadClientSettings(settings_path, &settings, error)) return false;
  shared::SecureWipe(settings.journal_key, sizeof settings.journal_key);  // not the key cache's
  const NamedFile& key_file = settings.key_file;
  RsaPublicKey& public_key = settings.key_numbers;  // or the key file's, read over it
  if (key_file.path[0] != '\0' && !ReadKeyFile(key_file, &public_key, error)) return false;
  RsaPrepareKey(&key->prepared, &public_key);
  const shared::LockHold hold(&g_key_cache.lock);
  if (hold.held() &&
      shared::RememberReading(&g_key_cache.source, settings_path, start, key_file.path)) {
    g_key_cache.key = *key;
  }
  return true;
}

}  // namespace

bool LoadServerKey(const char* settings_path, ServerKey* key, shared::SettingsError* error) {
  {
    const shared::LockHold hold(&g_key_cache.lock);
    if (hold.held() && shared::ReadingHolds(g_key_cache.source, settings_path)) {
      *key = g_key_cache.key;
      return true;
    }
  }
  return ReadServerKey(settings_path, key, error);
}

}  // namespace authlink
