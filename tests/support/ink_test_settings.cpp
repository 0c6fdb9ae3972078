#include "tests/support/ink_test_settings.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <unistd.h>

#include "tests/support/hex_vectors.h"

namespace inkcodec_test {
namespace {

// Loaded once, unloaded at exit so that leak checkers stay quiet.
OSSL_PROVIDER* g_legacy = nullptr;
OSSL_PROVIDER* g_default = nullptr;

void UnloadProviders() {
  if (g_legacy != nullptr) OSSL_PROVIDER_unload(g_legacy);
  if (g_default != nullptr) OSSL_PROVIDER_unload(g_default);
  g_legacy = g_default = nullptr;
}

void LoadProviders() {
  static bool loaded = [] {
    g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    g_default = OSSL_PROVIDER_load(nullptr, "default");
    std::atexit(UnloadProviders);
    return true;
  }();
  (void)loaded;
}

Key RandomKey() {
  Key k;
  if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) throw std::runtime_error("RAND_bytes");
  return k;
}

}  // namespace

std::vector<unsigned char> OpenSslDesEcb(const Key& key, const std::vector<unsigned char>& in,
                                         bool encrypt) {
  LoadProviders();
  if (in.size() % 8 != 0) throw std::invalid_argument("OpenSslDesEcb: partial block");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  if (cipher == nullptr) throw std::runtime_error("DES-ECB unavailable (legacy provider)");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out(in.size() + 8);
  int n = 0, m = 0;
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) throw std::runtime_error("OpenSSL DES-ECB failed");
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

std::string MakeTempDir(const char* tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(tag) + "_XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return name.data();
}

void RemoveTree(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TestSettings::TestSettings() {
  master_ = RandomKey();
  std::set<Key> seen;
  for (int i = 1; i <= 99; ++i) {
    Key wrapped;
    do {
      working_[i] = RandomKey();
      std::vector<unsigned char> w(working_[i].begin(), working_[i].end());
      std::vector<unsigned char> e = OpenSslDesEcb(master_, w, true);
      std::copy(e.begin(), e.begin() + 8, wrapped.begin());
    } while (!seen.insert(wrapped).second);
    wrapped_[i] = wrapped;
  }
  working_[0] = wrapped_[0] = Key{};
  const char* old = std::getenv("INKCODEC_CONFIG");
  had_env_ = old != nullptr;
  if (had_env_) old_env_ = old;
  dir_ = MakeTempDir("inkcodec_test");
  path_ = dir_ + "/inkcodec.conf";
  Write(Text());
}

TestSettings::~TestSettings() {
  if (had_env_) {
    setenv("INKCODEC_CONFIG", old_env_.c_str(), 1);
  } else {
    unsetenv("INKCODEC_CONFIG");
  }
  RemoveTree(dir_);
}

std::string TestSettings::WrappedHex(int index) const {
  return test_support::HexText(wrapped_.at(index).data(), 8);
}

std::string TestSettings::MasterHex() const { return test_support::HexText(master_.data(), 8); }

std::string TestSettings::Text() const {
  std::string s = "# test keys, drawn for this run only\nsign_master_key = " + MasterHex() + "\n";
  char name[16];
  for (int i = 1; i <= 99; ++i) {
    std::snprintf(name, sizeof name, "sign_key_%02d", i);
    s += std::string(name) + " = " + WrappedHex(i) + "\n";
  }
  return s;
}

void TestSettings::Write(const std::string& text) {
  WriteFileBytes(path_, std::vector<unsigned char>(text.begin(), text.end()));
  setenv("INKCODEC_CONFIG", path_.c_str(), 1);
}

std::vector<bool> DecodeBmpWithNetpbm(const unsigned char* bmp, std::size_t size, int* width,
                                      int* height) {
  std::string dir = MakeTempDir("inkcodec_bmp");
  std::string in = dir + "/image.bmp";
  WriteFileBytes(in, std::vector<unsigned char>(bmp, bmp + size));
  std::string command = "bmptopnm '" + in + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::vector<unsigned char> data;
  if (pipe != nullptr) {
    unsigned char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) data.insert(data.end(), buffer, buffer + n);
    pclose(pipe);
  }
  RemoveTree(dir);

  // Binary PBM (P4), PGM (P5) or PPM (P6), maxval up to 255.
  std::vector<bool> ink;
  std::size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (isspace(data[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    std::string t;
    while (pos < data.size() && !isspace(data[pos])) t += static_cast<char>(data[pos++]);
    return t;
  };
  std::string magic = token();
  if (magic != "P4" && magic != "P5" && magic != "P6") return ink;
  int w = std::atoi(token().c_str());
  int h = std::atoi(token().c_str());
  int maxval = magic == "P4" ? 1 : std::atoi(token().c_str());
  ++pos;  // the single white-space byte before the raster
  if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return ink;
  *width = w;
  *height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool black;
      if (magic == "P4") {
        std::size_t at = pos + static_cast<std::size_t>(y) * ((w + 7) / 8) + x / 8;
        if (at >= data.size()) return {};
        black = (data[at] >> (7 - x % 8)) & 1;  // PBM: 1 is black
      } else {
        int channels = magic == "P6" ? 3 : 1;
        std::size_t at = pos + (static_cast<std::size_t>(y) * w + x) * channels;
        if (at + channels > data.size()) return {};
        black = false;
        for (int c = 0; c < channels; ++c) black = black || data[at + c] * 2 < maxval;
      }
      ink.push_back(black);
    }
  }
  return ink;
}

}  // namespace inkcodec_test
