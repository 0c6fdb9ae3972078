// The codec's settings over arbitrary settings files, through the loads the
// exports make. The first byte picks the entry (1..99) a call needs (its
// value modulo 99) and, at 128 or above, dates the file back so that the
// exports keep their reading of it; the second byte gives the room for the
// bitmap path; the rest is the file. A load succeeds exactly when the file
// as the shared reader gives it holds only known names, each once, and 16
// hexadecimal digits for the master key and the entry (and, with the bitmap
// path, a sign_bmp_dir that is not empty and fits); its working key encrypts
// as OpenSSL's DES does under that entry unwrapped with that master key; a
// load that fails writes exactly one line to stderr and leaves the key
// untouched (an entry outside 1..99 none; with the second byte 255 the
// settings path is also tried too long for the reader); and no stderr line
// ever holds a key value of the file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "shared/settings_file.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"
#include "inkcodec/sign_cipher.h"
#include "inkcodec/sign_settings.h"

namespace {

struct Entry {
  std::string name, value;
};

bool Collect(void* context, const shared::SettingsEntry& entry, shared::SettingsError*) {
  static_cast<std::vector<Entry>*>(context)->push_back({entry.name, entry.value});
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsKeyName(const std::string& name) {
  return name == "sign_master_key" ||
         (name.size() == 11 && name.compare(0, 9, "sign_key_") == 0 && std::isdigit(name[9]) &&
          std::isdigit(name[10]));
}

// The names the codec takes: the master key, entries 01..99, the folder.
bool IsKnownName(const std::string& name) {
  return (IsKeyName(name) && name != "sign_key_00") || name == "sign_bmp_dir";
}

bool IsHexKey(const std::string& value) {
  if (value.size() != 16) return false;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Whether the file as a whole is usable: known names, none twice.
bool UsableFile(const std::vector<Entry>& entries) {
  std::set<std::string> seen;
  for (const Entry& e : entries) {
    if (!IsKnownName(e.name) || !seen.insert(e.name).second) return false;
  }
  return true;
}

// Whether "sign.bmp", inside the folder when one is set, fits capacity bytes.
bool BitmapPathFits(const std::vector<Entry>& entries, std::size_t capacity) {
  for (const Entry& e : entries) {
    if (e.name != "sign_bmp_dir") continue;
    if (e.value.empty()) return false;
    return e.value.size() + (e.value.back() == '/' ? 0 : 1) + sizeof "sign.bmp" <= capacity;
  }
  return sizeof "sign.bmp" <= capacity;
}

void CheckNoSecret(const std::string& complaint, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (!IsKeyName(e.name) || e.value.size() < 8) continue;
    bool hex = true;
    for (char c : e.value) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) continue;
    bool also_a_name = false;  // a name is shown on purpose, in any case
    for (const Entry& other : entries) {
      also_a_name |= Upper(other.name).find(Upper(e.value)) != std::string::npos;
    }
    if (also_a_name) continue;
    FUZZ_CHECK(Upper(complaint).find(Upper(e.value)) == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::PointAtScratchFile("INKCODEC_CONFIG", "codec.conf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 20000) return 0;
  const int index = data[0] % 99 + 1;
  const std::size_t capacity = data[1] * 8 + 1;
  const char* path = std::getenv("INKCODEC_CONFIG");
  FUZZ_CHECK(fuzzing::WriteWholeFile(path, data + 2, size - 2));
  const bool settled = data[0] >= 128;
  if (settled) {
    // A minute old, and then another file with its own stamp each time.
    const struct timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    FUZZ_CHECK(utimensat(AT_FDCWD, path, times, 0) == 0);
  }

  std::vector<Entry> entries;
  shared::SettingsError error;
  const bool readable = shared::ReadSettingsFile(path, &Collect, &entries, &error);

  char name[16];
  std::snprintf(name, sizeof name, "sign_key_%02d", index);
  std::string master, entry;
  for (const Entry& e : entries) {
    if (e.name == "sign_master_key") master = e.value;
    if (e.name == name) entry = e.value;
  }
  const bool usable = readable && UsableFile(entries) && IsHexKey(master) && IsHexKey(entry);
  for (const bool with_path : {false, true}) {
    inkcodec::WorkingKey working_key;
    fuzzing::FillSentinel(&working_key, sizeof working_key);
    std::vector<char> bitmap_path(capacity);
    fuzzing::FillSentinel(bitmap_path.data(), bitmap_path.size());
    bool ok;
    std::string complaint;
    {
      fuzzing::StderrCapture capture;
      ok = with_path ? inkcodec::LoadWorkingKeyAndBitmapPath(index, &working_key,
                                                             bitmap_path.data(), capacity)
                     : inkcodec::LoadWorkingKey(index, &working_key);
      complaint = capture.Text();
    }
    CheckNoSecret(complaint, entries);
    FUZZ_CHECK(ok == (usable && (!with_path || BitmapPathFits(entries, capacity))));
    if (!ok) {
      FUZZ_CHECK(!complaint.empty() && complaint.find('\n') == complaint.size() - 1);
      FUZZ_CHECK(complaint.find(path) != std::string::npos);
      FUZZ_CHECK(fuzzing::IsSentinel(&working_key, sizeof working_key));
      continue;
    }
    FUZZ_CHECK(complaint.empty());
    // The working key encrypts as OpenSSL does under the entry unwrapped
    // with the master key.
    const unsigned char block[8] = {'w', 'o', 'r', 'k', 'i', 'n', 'g',
                                    static_cast<unsigned char>(index)};
    unsigned char ours[8];
    int length = 0;
    inkcodec::SignEncrypt(working_key, block, sizeof block, ours, &length);
    const std::vector<unsigned char> theirs =
        fuzzing::OpenSslSignCipher(true, master.c_str(), entry.c_str(), block, sizeof block);
    FUZZ_CHECK(length == 8 && std::memcmp(ours, theirs.data(), 8) == 0);
    if (with_path) {
      const char* end = static_cast<const char*>(std::memchr(bitmap_path.data(), '\0', capacity));
      FUZZ_CHECK(end != nullptr);
      const std::string got(bitmap_path.data());
      FUZZ_CHECK(got.size() >= 8 && got.compare(got.size() - 8, 8, "sign.bmp") == 0);
    }
  }
  if (settled) inkcodec::WipeSignKeyCache();  // the next call reads the file again

  // An entry outside 1..99 fails without a line and leaves the key alone; a
  // settings path too long for the reader fails with one.
  inkcodec::WorkingKey unused;
  fuzzing::FillSentinel(&unused, sizeof unused);
  char unused_path[16];
  fuzzing::FillSentinel(unused_path, sizeof unused_path);
  std::string complaint;
  {
    fuzzing::StderrCapture capture;
    FUZZ_CHECK(!inkcodec::LoadWorkingKey(index % 2 == 0 ? 0 : 100, &unused));
    FUZZ_CHECK(!inkcodec::LoadWorkingKeyAndBitmapPath(index % 2 == 0 ? 100 : 0, &unused,
                                                      unused_path, sizeof unused_path));
    complaint = capture.Text();
  }
  FUZZ_CHECK(complaint.empty());
  if (data[1] == 0xFF) {
    const std::string saved = path;
    const std::string too_long(shared::kSettingsPathCapacity, 'x');
    setenv("INKCODEC_CONFIG", too_long.c_str(), 1);
    {
      fuzzing::StderrCapture capture;
      FUZZ_CHECK(!inkcodec::LoadWorkingKey(index, &unused));
      complaint = capture.Text();
    }
    setenv("INKCODEC_CONFIG", saved.c_str(), 1);
    FUZZ_CHECK(complaint.find('\n') == complaint.size() - 1);
  }
  FUZZ_CHECK(fuzzing::IsSentinel(&unused, sizeof unused));
  FUZZ_CHECK(fuzzing::IsSentinel(unused_path, sizeof unused_path));
  return 0;
}
