// The codec tests' settings file with keys from constant seeds, so that a
// table of calls gives the same results on every run and target.
#ifndef TESTS_INKCODEC_FIXED_SETTINGS_H
#define TESTS_INKCODEC_FIXED_SETTINGS_H

#include <array>
#include <string>
#include <vector>

#include "tests/support/ink_test_settings.h"

namespace inkcodec_test {

using Bytes = std::vector<unsigned char>;

// Settings with keys from constant seeds, backdated so that the library
// keeps its reading, with sign_bmp_dir = Dir(). Restores INKCODEC_CONFIG.
class FixedSettings {
 public:
  FixedSettings();
  ~FixedSettings();
  FixedSettings(const FixedSettings&) = delete;
  FixedSettings& operator=(const FixedSettings&) = delete;

  const Key& WorkingKey(int index) const { return working_.at(index); }  // 1..99
  const std::string& Dir() const { return dir_; }
  const std::string& Path() const { return path_; }
  // Writes (or, for absent, removes) Dir()/sign.bmp.
  void PutSignBitmap(const Bytes& bytes, bool absent = false) const;

 private:
  std::array<Key, 100> working_;
  std::string dir_, path_;
  bool had_env_ = false;
  std::string old_env_;
};

}  // namespace inkcodec_test

#endif
