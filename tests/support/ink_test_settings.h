// Test keys for the signature codec, drawn fresh for every fixture and never
// shipped: a random master key and 99 distinct random working keys, each
// stored wrapped (DES-encrypted under the master key with OpenSSL), written
// as an inkcodec settings file whose path goes into INKCODEC_CONFIG.
//
//     inkcodec_test::TestSettings settings;          // draws keys, writes, sets env
//     settings.WorkingKey(83)                   // the 8 bytes the codec must use
//     settings.Write(settings.Text() + "sign_bmp_dir = " + settings.Dir() + "\n");
//
// The destructor removes its folder and restores INKCODEC_CONFIG. Also here:
// DES-ECB through OpenSSL (legacy provider) as the independent oracle, and
// reading a BMP back through netpbm's bmptopnm.
#ifndef TESTS_SUPPORT_INK_TEST_SETTINGS_H
#define TESTS_SUPPORT_INK_TEST_SETTINGS_H

#include <array>
#include <string>
#include <vector>

namespace inkcodec_test {

using Key = std::array<unsigned char, 8>;

class TestSettings {
 public:
  TestSettings();  // draws the keys and installs Text() (see Write)
  ~TestSettings();
  TestSettings(const TestSettings&) = delete;
  TestSettings& operator=(const TestSettings&) = delete;

  const Key& MasterKey() const { return master_; }
  const Key& WorkingKey(int index) const { return working_.at(index); }   // 1..99
  const Key& WrappedKey(int index) const { return wrapped_.at(index); }   // table entry bytes
  std::string WrappedHex(int index) const;                                // 16 upper-case digits
  std::string MasterHex() const;

  // A complete settings file: a comment, sign_master_key, sign_key_01..99.
  std::string Text() const;
  // Writes text as the settings file and points INKCODEC_CONFIG at it.
  void Write(const std::string& text);
  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }  // a fresh folder, also for sign.bmp

 private:
  Key master_;
  std::array<Key, 100> working_;  // [0] unused
  std::array<Key, 100> wrapped_;
  std::string dir_, path_;
  bool had_env_ = false;
  std::string old_env_;
};

// Makes a fresh, empty temporary folder and returns its path.
std::string MakeTempDir(const char* tag);
// Removes the folder and everything in it.
void RemoveTree(const std::string& dir);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// DES-ECB over whole blocks (size a multiple of 8) with OpenSSL's legacy provider.
std::vector<unsigned char> OpenSslDesEcb(const Key& key, const std::vector<unsigned char>& in,
                                         bool encrypt);

// Decodes a BMP file image with netpbm's bmptopnm and returns the pixels in
// reading order, true for black ink (any channel below half). Empty on error.
std::vector<bool> DecodeBmpWithNetpbm(const unsigned char* bmp, std::size_t size, int* width,
                                      int* height);

}  // namespace inkcodec_test

#endif
