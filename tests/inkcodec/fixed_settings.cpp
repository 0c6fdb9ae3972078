/*
 * Draws a master key and 99 wrapped keys from one constant seed, writes them to a settings file
 * and points INKCODEC_CONFIG at it. The unwrapped keys stay in memory for tests that encrypt their
 * own input. The variable is process-wide, so overlapping objects must be destroyed in reverse
 * order.
 */
#include "tests/inkcodec/fixed_settings.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <stdexcept>

#include "tests/inkcodec/case_draw.h"
#include "tests/support/hex_vectors.h"

namespace inkcodec_test {
namespace {

Key DrawKey(Draw* d) {
  Key k;
  for (auto& b : k) b = d->Byte();
  return k;
}

}  // namespace

FixedSettings::FixedSettings() {
  Draw d(0x5EED0C0DEC0FFEEull);
  const Key master = DrawKey(&d);
  std::string text = "# fixed test keys\nsign_master_key = " + test_support::HexText(master.data(), 8) + "\n";
  std::set<Key> seen;
  working_[0] = Key{};
  for (int i = 1; i <= 99; ++i) {
    Key wrapped;
    // A repeated draw is dropped; DES under one key is one-to-one, so the 99 working keys differ
    // too.
    do wrapped = DrawKey(&d);
    while (!seen.insert(wrapped).second);
    const Bytes w = OpenSslDesEcb(master, Bytes(wrapped.begin(), wrapped.end()), false);
    std::copy(w.begin(), w.end(), working_[i].begin());
    char line[64];
    std::snprintf(line, sizeof line, "sign_key_%02d = %s\n", i, test_support::HexText(wrapped.data(), 8).c_str());
    text += line;
  }
  dir_ = MakeTempDir("inkcodec_cases");
  path_ = dir_ + "/inkcodec.conf";
  text += "sign_bmp_dir = " + dir_ + "\n";
  WriteFileBytes(path_, Bytes(text.begin(), text.end()));
  timeval times[2] = {};
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60;
  if (utimes(path_.c_str(), times) != 0) throw std::runtime_error("utimes " + path_);
  const char* old = std::getenv("INKCODEC_CONFIG");
  had_env_ = old != nullptr;
  // Copied, because the setenv below may invalidate getenv's pointer.
  if (had_env_) old_env_ = old;
  setenv("INKCODEC_CONFIG", path_.c_str(), 1);
}

FixedSettings::~FixedSettings() {
  if (had_env_) {
    setenv("INKCODEC_CONFIG", old_env_.c_str(), 1);
  } else {
    unsetenv("INKCODEC_CONFIG");
  }
  RemoveTree(dir_);
}

void FixedSettings::PutSignBitmap(const Bytes& bytes, bool absent) const {
  const std::string path = dir_ + "/sign.bmp";
  if (absent) {
    // The result is ignored, so a file already gone is no error.
    unlink(path.c_str());
  } else {
    WriteFileBytes(path, bytes);
  }
}

}  // namespace inkcodec_test
