#include "authlink/client/server_key.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/kind4_rewrite.h"
#include "authlink/platform/file_stamp.h"
#include "authlink/platform/paths.h"
#include "shared/settings_file.h"

namespace authlink {
namespace {

constexpr char kNameFile[] = "server_public_key";
constexpr char kNameModulus[] = "server_public_key_modulus";
constexpr char kNameExponent[] = "server_public_key_exponent";

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagBitString = 0x03;
constexpr unsigned char kTagNull = 0x05;
constexpr unsigned char kTagOid = 0x06;
constexpr unsigned char kTagSequence = 0x30;
// 1.2.840.113549.1.1.1
constexpr unsigned char kRsaEncryptionOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                               0x0D, 0x01, 0x01, 0x01};

// ---- DER --------------------------------------------------------------------

struct DerSpan {
  const unsigned char* data;
  std::size_t length;
};

// Takes one element with the given tag off the front of *span.
bool TakeElement(DerSpan* span, unsigned char tag, DerSpan* content) {
  if (span->length < 2 || span->data[0] != tag) return false;
  std::size_t header = 2;
  std::size_t length = span->data[1];
  if (length & 0x80) {
    std::size_t count = length & 0x7F;
    if (count == 0 || count > 2 || span->length < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | span->data[2 + i];
    header += count;
  }
  if (length > span->length - header) return false;
  content->data = span->data + header;
  content->length = length;
  span->data += header + length;
  span->length -= header + length;
  return true;
}

// A positive INTEGER into 128 right-aligned bytes.
bool TakeUnsigned(DerSpan* span, unsigned char* out, const char** problem) {
  DerSpan value;
  if (!TakeElement(span, kTagInteger, &value) || value.length == 0) {
    *problem = "malformed key (expected an INTEGER)";
    return false;
  }
  if (value.data[0] & 0x80) {
    *problem = "malformed key (negative number)";
    return false;
  }
  while (value.length > 0 && value.data[0] == 0) {
    ++value.data;
    --value.length;
  }
  if (value.length == 0) {
    *problem = "malformed key (zero modulus or exponent)";
    return false;
  }
  if (value.length > static_cast<std::size_t>(kMaxModulusBytes)) {
    *problem = "modulus or exponent longer than 1024 bits";
    return false;
  }
  std::memset(out, 0, kMaxModulusBytes);
  std::memcpy(out + kMaxModulusBytes - value.length, value.data, value.length);
  return true;
}

std::uint32_t BitLength(const unsigned char* number) {
  for (int i = 0; i < kMaxModulusBytes; ++i) {
    if (number[i] == 0) continue;
    std::uint32_t bits = static_cast<std::uint32_t>(kMaxModulusBytes - i) * 8;
    for (unsigned char top = 0x80; (number[i] & top) == 0; top >>= 1) --bits;
    return bits;
  }
  return 0;
}

bool TakeRsaPublicKey(DerSpan* span, RsaPublicKey* key, const char** problem) {
  DerSpan body;
  if (!TakeElement(span, kTagSequence, &body)) {
    *problem = "malformed key (expected RSAPublicKey)";
    return false;
  }
  if (!TakeUnsigned(&body, key->modulus, problem) ||
      !TakeUnsigned(&body, key->exponent, problem)) {
    return false;
  }
  if (body.length != 0) {
    *problem = "malformed key (trailing bytes)";
    return false;
  }
  key->bits = BitLength(key->modulus);
  return true;
}

// ---- hexadecimal form -------------------------------------------------------

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexNumber(const char* text, unsigned char* out, const char** problem) {
  std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < length; ++i) {
    if (HexValue(text[i]) < 0) {
      *problem = "is not hexadecimal";
      return false;
    }
  }
  while (length > 0 && *text == '0') {
    ++text;
    --length;
  }
  if (length == 0) {
    *problem = "is zero or empty";
    return false;
  }
  if (length > 2 * static_cast<std::size_t>(kMaxModulusBytes)) {
    *problem = "is longer than 1024 bits";
    return false;
  }
  std::memset(out, 0, kMaxModulusBytes);
  // Right-aligned, from the last digit backwards.
  for (std::size_t i = 0; i < length; ++i) {
    int value = HexValue(text[length - 1 - i]);
    unsigned char* byte = out + kMaxModulusBytes - 1 - i / 2;
    *byte = static_cast<unsigned char>(*byte | (i % 2 ? value << 4 : value));
  }
  return true;
}

// ---- settings ---------------------------------------------------------------

struct KeySettings {
  char file[shared::kSettingsLineCapacity];
  int file_line;
  int modulus_line;
  int exponent_line;
  RsaPublicKey key;
};

// One of the two hexadecimal settings into its number.
bool TakeNumberSetting(const shared::SettingsEntry& entry, const char* name, unsigned char* number,
                       int* line, shared::SettingsError* error) {
  const char* problem = nullptr;
  if (*line != 0) {
    shared::SetSettingsProblem(error, entry.line, "%s is given twice", name);
    return false;
  }
  if (!ParseHexNumber(entry.value, number, &problem)) {
    shared::SetSettingsProblem(error, entry.line, "%s %s", name, problem);
    return false;
  }
  *line = entry.line;
  return true;
}

bool HandleSetting(void* context, const shared::SettingsEntry& entry, shared::SettingsError* error) {
  KeySettings* settings = static_cast<KeySettings*>(context);
  if (std::strcmp(entry.name, kNameFile) == 0) {
    if (settings->file_line != 0) {
      shared::SetSettingsProblem(error, entry.line, "%s is given twice", kNameFile);
      return false;
    }
    if (entry.value[0] == '\0') {
      shared::SetSettingsProblem(error, entry.line, "%s is empty", kNameFile);
      return false;
    }
    std::snprintf(settings->file, sizeof settings->file, "%s", entry.value);
    settings->file_line = entry.line;
    return true;
  }
  if (std::strcmp(entry.name, kNameModulus) == 0) {
    return TakeNumberSetting(entry, kNameModulus, settings->key.modulus,
                             &settings->modulus_line, error);
  }
  if (std::strcmp(entry.name, kNameExponent) == 0) {
    return TakeNumberSetting(entry, kNameExponent, settings->key.exponent,
                             &settings->exponent_line, error);
  }
  shared::SetSettingsProblem(error, entry.line, "unknown setting %s", entry.name);
  return false;
}

// The key file's path: as written when absolute, else next to the settings.
bool KeyFilePath(const char* settings_path, const char* file, char* path, std::size_t capacity) {
  std::size_t folder = 0;
  if (!IsAbsolutePath(file)) {
    for (std::size_t i = 0; settings_path[i] != '\0'; ++i) {
      if (settings_path[i] == '/' || settings_path[i] == '\\') folder = i + 1;
    }
  }
  int written = std::snprintf(path, capacity, "%.*s%s", static_cast<int>(folder), settings_path,
                              file);
  return written >= 0 && static_cast<std::size_t>(written) < capacity;
}

bool ReadKeyFile(const char* path, RsaPublicKey* key, const char** problem) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *problem = "cannot be opened";
    return false;
  }
  static_assert(kKeyFileCapacity > 1, "room for a terminator");
  char text[kKeyFileCapacity];
  std::size_t length = std::fread(text, 1, sizeof text, file);
  bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) {
    *problem = "read error";
    return false;
  }
  if (length == sizeof text) {
    *problem = "is too large for a public key";
    return false;
  }
  return ParseRsaPublicKeyPem(text, length, key, problem);
}

const char* FindText(const char* text, std::size_t length, const char* what) {
  std::size_t size = std::strlen(what);
  for (std::size_t i = 0; i + size <= length; ++i) {
    if (std::memcmp(text + i, what, size) == 0) return text + i;
  }
  return nullptr;
}

}  // namespace

bool ParseRsaPublicKeyDer(const unsigned char* der, std::size_t length,
                          bool subject_public_key_info, RsaPublicKey* key, const char** problem) {
  DerSpan span{der, length};
  if (subject_public_key_info) {
    DerSpan info, algorithm, oid, bit_string;
    if (!TakeElement(&span, kTagSequence, &info) || span.length != 0 ||
        !TakeElement(&info, kTagSequence, &algorithm) ||
        !TakeElement(&algorithm, kTagOid, &oid) ||
        !TakeElement(&info, kTagBitString, &bit_string) || info.length != 0) {
      *problem = "malformed key (expected SubjectPublicKeyInfo)";
      return false;
    }
    if (oid.length != sizeof kRsaEncryptionOid ||
        std::memcmp(oid.data, kRsaEncryptionOid, sizeof kRsaEncryptionOid) != 0) {
      *problem = "not an RSA key";
      return false;
    }
    DerSpan parameters;
    if (algorithm.length != 0 &&
        (!TakeElement(&algorithm, kTagNull, &parameters) || parameters.length != 0 ||
         algorithm.length != 0)) {
      *problem = "malformed key (algorithm parameters)";
      return false;
    }
    if (bit_string.length < 1 || bit_string.data[0] != 0) {
      *problem = "malformed key (bit string)";
      return false;
    }
    span.data = bit_string.data + 1;
    span.length = bit_string.length - 1;
  }
  if (!TakeRsaPublicKey(&span, key, problem)) return false;
  if (span.length != 0) {
    *problem = "malformed key (trailing bytes)";
    return false;
  }
  return true;
}

bool ParseRsaPublicKeyPem(const char* text, std::size_t length, RsaPublicKey* key,
                          const char** problem) {
  struct Armour {
    const char* begin;
    const char* end;
    bool subject_public_key_info;
  };
  static const Armour kArmours[] = {
      {"-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----", true},
      {"-----BEGIN RSA PUBLIC KEY-----", "-----END RSA PUBLIC KEY-----", false},
  };
  for (const Armour& armour : kArmours) {
    const char* begin = FindText(text, length, armour.begin);
    if (begin == nullptr) continue;
    const char* body = begin + std::strlen(armour.begin);
    const char* end = FindText(body, length - static_cast<std::size_t>(body - text), armour.end);
    if (end == nullptr) {
      *problem = "PEM block without its END line";
      return false;
    }
    std::size_t body_length = static_cast<std::size_t>(end - body);
    char base64[kKeyFileCapacity];
    if (body_length >= sizeof base64) {
      *problem = "PEM block too large";
      return false;
    }
    std::memcpy(base64, body, body_length);
    base64[body_length] = '\0';
    unsigned char der[kKeyDerCapacity];
    int der_length = DecodeBase64Text(base64, der, sizeof der);
    if (der_length <= 0) {
      *problem = "PEM block is not valid base64";
      return false;
    }
    return ParseRsaPublicKeyDer(der, static_cast<std::size_t>(der_length),
                                armour.subject_public_key_info, key, problem);
  }
  *problem = "no BEGIN PUBLIC KEY or BEGIN RSA PUBLIC KEY block";
  return false;
}

namespace {

// The last key loaded, with the stamps of the files it came from. Not
// locked: request calls never overlap. The public key is no secret.
struct KeyCache {
  bool valid;
  bool from_key_file;
  char settings_path[shared::kSettingsPathCapacity];
  char key_path[shared::kSettingsPathCapacity];
  FileStamp settings_stamp;
  FileStamp key_stamp;
  RsaPublicKey key;
};
KeyCache g_key_cache;

// True when the file still has the stamp it had when it was loaded.
bool Unchanged(const char* path, const FileStamp& loaded) {
  FileStamp now;
  return ReadFileStamp(path, &now) && SameFileStamp(now, loaded);
}

bool CacheHolds(const char* settings_path) {
  const KeyCache& cache = g_key_cache;
  return cache.valid && std::strcmp(cache.settings_path, settings_path) == 0 &&
         Unchanged(cache.settings_path, cache.settings_stamp) &&
         (!cache.from_key_file || Unchanged(cache.key_path, cache.key_stamp));
}

// Remembers a key just loaded from settled files, unless one changed while it
// was read. Files modified moments ago are read again next time.
void Remember(const char* settings_path, const FileStamp& settings_stamp, const char* key_path,
              const RsaPublicKey& key) {
  KeyCache& cache = g_key_cache;
  cache.valid = false;
  FileStamp after;
  if (!settings_stamp.settled || !ReadFileStamp(settings_path, &after) ||
      !SameFileStamp(after, settings_stamp)) {
    return;
  }
  cache.from_key_file = key_path[0] != '\0';
  if (cache.from_key_file &&
      (!ReadFileStamp(key_path, &cache.key_stamp) || !cache.key_stamp.settled)) {
    return;
  }
  std::snprintf(cache.settings_path, sizeof cache.settings_path, "%s", settings_path);
  std::snprintf(cache.key_path, sizeof cache.key_path, "%s", key_path);
  cache.settings_stamp = settings_stamp;
  cache.key = key;
  cache.valid = true;
}

}  // namespace

bool LoadServerPublicKey(RsaPublicKey* key) {
  shared::SettingsError error;
  char path[shared::kSettingsPathCapacity];
  if (!shared::ResolveSettingsPath(kSettingsEnvironment, kSettingsDefaultName, path, sizeof path,
                                &error)) {
    shared::ReportSettingsError(error);
    return false;
  }
  if (CacheHolds(path)) {
    *key = g_key_cache.key;
    return true;
  }
  FileStamp settings_stamp;
  bool stamped = ReadFileStamp(path, &settings_stamp);
  char key_path[shared::kSettingsPathCapacity] = "";
  KeySettings settings;
  std::memset(&settings, 0, sizeof settings);
  if (!shared::ReadSettingsFile(path, &HandleSetting, &settings, &error)) {
    shared::ReportSettingsError(error);
    return false;
  }
  bool has_numbers = settings.modulus_line != 0 || settings.exponent_line != 0;
  if (settings.file_line != 0 && has_numbers) {
    shared::SetSettingsProblem(&error, settings.file_line, "%s and %s are both given", kNameFile,
                            kNameModulus);
  } else if (settings.file_line != 0) {
    const char* problem = nullptr;
    if (!KeyFilePath(path, settings.file, key_path, sizeof key_path)) {
      shared::SetSettingsProblem(&error, settings.file_line, "%s: path too long", kNameFile);
    } else if (!ReadKeyFile(key_path, &settings.key, &problem)) {
      shared::SetSettingsProblem(&error, settings.file_line, "%s \"%s\": %s", kNameFile,
                              settings.file, problem);
    }
  } else if (settings.modulus_line == 0) {
    shared::SetSettingsProblem(&error, 0, "%s is missing", has_numbers ? kNameModulus : kNameFile);
  } else if (settings.exponent_line == 0) {
    shared::SetSettingsProblem(&error, 0, "%s is missing", kNameExponent);
  } else {
    settings.key.bits = BitLength(settings.key.modulus);
  }
  if (error.problem[0] != '\0') {
    shared::ReportSettingsError(error);
    return false;
  }
  *key = settings.key;
  if (stamped) Remember(path, settings_stamp, key_path, settings.key);
  return true;
}

}  // namespace authlink
