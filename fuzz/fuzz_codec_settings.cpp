// The codec's settings over arbitrary settings files. The first byte picks
// the entry (1..99) a call needs, the second the room for the bitmap path;
// the rest is the file. A load that succeeds hands out exactly the file's
// master key and entry, upper case; one that fails writes exactly one line
// to stderr; and no stderr line ever holds a key value of the file.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/settings_file.h"
#include "fuzz/support/fuzz_support.h"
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
  static std::string path = std::string(fuzzing::ScratchDir()) + "/codec.conf";
  setenv("INKCODEC_CONFIG", path.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 20000) return 0;
  const int index = data[0] % 99 + 1;
  const std::size_t capacity = data[1] * 8 + 1;
  const char* path = std::getenv("INKCODEC_CONFIG");
  FUZZ_CHECK(fuzzing::WriteWholeFile(path, data + 2, size - 2));

  std::vector<Entry> entries;
  shared::SettingsError error;
  const bool readable = shared::ReadSettingsFile(path, &Collect, &entries, &error);

  for (int with_path = 0; with_path < 2; ++with_path) {
    inkcodec::SignKey key;
    fuzzing::FillSentinel(&key, sizeof key);
    std::vector<char> bitmap_path(capacity);
    fuzzing::FillSentinel(bitmap_path.data(), bitmap_path.size());
    bool ok;
    std::string complaint;
    {
      fuzzing::StderrCapture capture;
      ok = with_path ? inkcodec::LoadSignKeyAndBitmapPath(index, &key, bitmap_path.data(), capacity)
                     : inkcodec::LoadSignKey(index, &key);
      complaint = capture.Text();
    }
    CheckNoSecret(complaint, entries);
    if (!ok) {
      FUZZ_CHECK(!complaint.empty() && complaint.find('\n') == complaint.size() - 1);
      FUZZ_CHECK(complaint.find(path) != std::string::npos);
      FUZZ_CHECK(fuzzing::IsSentinel(&key, sizeof key));
      continue;
    }
    FUZZ_CHECK(readable && complaint.empty());
    char name[16];
    std::snprintf(name, sizeof name, "sign_key_%02d", index);
    std::string master, entry;
    for (const Entry& e : entries) {
      if (e.name == "sign_master_key") master = e.value;
      if (e.name == name) entry = e.value;
    }
    FUZZ_CHECK(master.size() == 16 && Upper(master) == key.master_text);
    FUZZ_CHECK(entry.size() == 16 && Upper(entry) == key.key_text);
    if (with_path) {
      const char* end = static_cast<const char*>(std::memchr(bitmap_path.data(), '\0', capacity));
      FUZZ_CHECK(end != nullptr);
      const std::string got(bitmap_path.data());
      FUZZ_CHECK(got.size() >= 8 && got.compare(got.size() - 8, 8, "sign.bmp") == 0);
    }
  }
  return 0;
}
