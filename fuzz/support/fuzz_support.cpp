#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

namespace fuzzing {

namespace {

char g_scratch[512];
char g_key_texts[100][17];

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

void RemoveScratch() {
  if (g_scratch[0] != '\0') nftw(g_scratch, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// Deterministic digits (a 64-bit LCG): distinct per entry, same every run.
void MakeKeyText(std::uint64_t seed, char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 16; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    text[i] = kHex[(x >> 59) & 15];
  }
  text[16] = '\0';
}

}  // namespace

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
  std::abort();
}

void FillSentinel(void* buffer, std::size_t size) {
  if (size > 0) std::memset(buffer, kSentinel, size);
}

bool IsSentinel(const void* buffer, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != kSentinel) return false;
  }
  return true;
}

const char* ScratchDir() {
  if (g_scratch[0] == '\0') {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = P_tmpdir;
    std::snprintf(g_scratch, sizeof g_scratch, "%s/fuzz-XXXXXX", base);
    if (mkdtemp(g_scratch) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
    std::atexit(RemoveScratch);
  }
  return g_scratch;
}

bool WriteWholeFile(const char* path, const void* data, std::size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void InstallCodecSettings() {
  char path[600];
  std::snprintf(path, sizeof path, "%s/inkcodec.conf", ScratchDir());
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) Fail("open inkcodec.conf", __FILE__, __LINE__);
  char master[17];
  MakeKeyText(1000, master);
  std::fprintf(f, "# fuzzing keys, fixed so that saved inputs replay\n");
  std::fprintf(f, "sign_master_key = %s\n", master);
  for (int i = 1; i <= 99; ++i) {
    MakeKeyText(static_cast<std::uint64_t>(i), g_key_texts[i]);
    std::fprintf(f, "sign_key_%02d = %s\n", i, g_key_texts[i]);
  }
  std::fprintf(f, "sign_bmp_dir = %s\n", ScratchDir());
  if (std::fclose(f) != 0) Fail("write inkcodec.conf", __FILE__, __LINE__);
  setenv("INKCODEC_CONFIG", path, 1);
}

const char* CodecKeyText(int index) {
  if (index < 1 || index > 99) Fail("key index", __FILE__, __LINE__);
  return g_key_texts[index];
}

static bool IsBase64Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The stream is swapped, not fd 2: sanitizer reports, which write to fd 2
// directly, still reach the fuzzer's log when the code under test crashes.
StderrCapture::StderrCapture() : saved_(stderr), memory_(nullptr) {
  std::memset(text_, 0, sizeof text_);
  memory_ = fmemopen(text_, sizeof text_ - 1, "w");
  if (memory_ == nullptr) Fail("stderr capture", __FILE__, __LINE__);
  setvbuf(memory_, nullptr, _IONBF, 0);
  stderr = memory_;
}

StderrCapture::~StderrCapture() {
  stderr = saved_;
  std::fclose(memory_);
}

const char* StderrCapture::Text() {
  std::fflush(memory_);
  return text_;
}

void LoadOpenSslProviders() {
  static bool loaded = false;
  if (loaded) return;
  if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr ||
      OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
    Fail("OpenSSL providers", __FILE__, __LINE__);
  }
  loaded = true;
}

bool OpenSslSeedCbc(bool encrypt, const unsigned char key[16], const unsigned char* in,
                    std::size_t length, std::vector<unsigned char>* out) {
  LoadOpenSslProviders();
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  if (cipher == nullptr) Fail("SEED-CBC", __FILE__, __LINE__);
  const unsigned char iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out->assign(length + 32, 0);
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(ctx, out->data(), &n1, in, static_cast<int>(length)) == 1 &&
            EVP_CipherFinal_ex(ctx, out->data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  out->resize(ok ? static_cast<std::size_t>(n1 + n2) : 0);
  return ok;
}

int AtoiOfField(const std::uint8_t* field, std::size_t size) {
  std::size_t i = 0;
  while (i < size && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  int sign = 1;
  if (i < size && (field[i] == '+' || field[i] == '-')) sign = field[i++] == '-' ? -1 : 1;
  int value = 0;
  while (i < size && field[i] >= '0' && field[i] <= '9') value = value * 10 + (field[i++] - '0');
  return sign * value;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int ReferenceBase64Decode(const char* text, unsigned char* out, int capacity) {
  int state = 0, index = 0;
  const char* p = text;
  for (; *p != '\0' && *p != '='; ++p) {
    if (IsBase64Space(*p)) continue;
    const int v = Base64Value(*p);
    if (v < 0) return -1;
    switch (state) {
      case 0:
        if (index >= capacity) return -1;
        out[index] = static_cast<unsigned char>(v << 2);
        break;
      case 1:
        if (index + 1 >= capacity) return -1;
        out[index] |= static_cast<unsigned char>(v >> 4);
        out[++index] = static_cast<unsigned char>((v & 15) << 4);
        break;
      case 2:
        if (index + 1 >= capacity) return -1;
        out[index] |= static_cast<unsigned char>(v >> 2);
        out[++index] = static_cast<unsigned char>((v & 3) << 6);
        break;
      default:
        if (index >= capacity) return -1;
        out[index++] |= static_cast<unsigned char>(v);
        break;
    }
    state = (state + 1) % 4;
  }
  if (*p == '\0') return state == 0 ? index : -1;
  if (state < 2) return -1;
  ++p;  // past the first "="
  if (state == 2) {
    while (IsBase64Space(*p)) ++p;
    if (*p != '=') return -1;
    ++p;
  }
  for (; *p != '\0'; ++p) {
    if (!IsBase64Space(*p)) return -1;
  }
  return out[index] == 0 ? index : -1;
}

}  // namespace fuzzing
