// The network container's round trip on a realistic signature (three strokes,
// about 300 points), beside OpenSSL's DES-ECB of the same container bytes.
//
//   KepaMake              TORVA_KEPA_MAKE: settings stamp checked, rasterise,
//                         pack, encrypt under entry 83
//   SignExtract           TORVA_SIGN_EXTRACT of that container with key 83
//   RasteriseAndPack      rasteriser and both encoders alone (no key, no DES)
//   OpenSslDesDecryptContainer  OpenSSL DES-ECB decryption of the container,
//                         key set on every call: the bare cipher cost of one
//                         extraction
//   OpenSslDesEncryptContainer  the same, encrypting: that of one making
//
// Each run reports calls per second; after the runs a ratio line per export
// gives its time over the OpenSSL cipher-only call of its direction (how many
// cipher passes the whole call is worth).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "inkcodec.h"
#include "inkcodec/image_packer.h"
#include "inkcodec/stroke_rasteriser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A wavy name, a loop and an underline, as a pad records them.
std::string SampleStrokes() {
  std::string text;
  char buf[16];
  auto record = [&](const std::vector<std::pair<int, int>>& points) {
    std::snprintf(buf, sizeof buf, "%04zu", points.size());
    text += buf;
    for (const auto& [x, y] : points) {
      std::snprintf(buf, sizeof buf, "%03d%03d", x, y);
      text += buf;
    }
  };
  std::vector<std::pair<int, int>> wave, loop, line;
  for (int i = 0; i < 180; ++i) {
    const double x = 6 + i * 0.55;
    wave.push_back({static_cast<int>(x), static_cast<int>(28 + 13 * std::sin(x / 6) - x / 12)});
  }
  for (int i = 0; i < 90; ++i) {
    const double a = i * 0.075;
    loop.push_back({static_cast<int>(106 + 12 * std::cos(a)), static_cast<int>(22 + 14 * std::sin(a))});
  }
  for (int i = 0; i < 30; ++i) line.push_back({4 + i * 4, 52 - i / 10});
  record(wave);
  record(loop);
  record(line);
  return text;
}

// Keys for this run only, in a settings file written a minute ago, as a
// deployed one would be: the exports keep what they read of it and check its
// stamp on every call.
class BenchSettings {
 public:
  BenchSettings() {
    dir_ = (std::filesystem::temp_directory_path() / "inkcodec-bench.XXXXXX").string();
    if (mkdtemp(dir_.data()) == nullptr) std::abort();
    const std::string path = dir_ + "/inkcodec.conf";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fprintf(f, "sign_master_key = %s\n", Hex().c_str());
    for (int i = 1; i <= 99; ++i) std::fprintf(f, "sign_key_%02d = %s\n", i, Hex().c_str());
    std::fclose(f);
    struct timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60;
    if (utimes(path.c_str(), times) != 0) std::abort();
    setenv("INKCODEC_CONFIG", path.c_str(), 1);
  }
  ~BenchSettings() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  static std::string Hex() {
    unsigned char k[8];
    if (RAND_bytes(k, sizeof k) != 1) std::abort();
    char s[17];
    for (int i = 0; i < 8; ++i) std::snprintf(s + 2 * i, 3, "%02X", k[i]);
    return s;
  }
  std::string dir_;
};

const std::string& Strokes() {
  static const std::string text = SampleStrokes();
  return text;
}

const Bytes& Container() {
  static const Bytes container = [] {
    Bytes out(INKCODEC_KEPA_MAX);
    const int n = TORVA_KEPA_MAKE(out.data(), Strokes().c_str());
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }();
  return container;
}

void CallsPerSecond(benchmark::State& state) {
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void KepaMake(benchmark::State& state) {
  Bytes out(INKCODEC_KEPA_MAX);
  for (auto _ : state) {
    benchmark::DoNotOptimize(TORVA_KEPA_MAKE(out.data(), Strokes().c_str()));
    benchmark::ClobberMemory();
  }
  CallsPerSecond(state);
}

void SignExtract(benchmark::State& state) {
  const Bytes& container = Container();
  if (container.empty()) {
    state.SkipWithError("TORVA_KEPA_MAKE failed");
    return;
  }
  Bytes bmp(INKCODEC_BMP_SIZE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(TORVA_SIGN_EXTRACT("83", container.data(),
                                                static_cast<int>(container.size()), bmp.data()));
    benchmark::ClobberMemory();
  }
  CallsPerSecond(state);
}

void RasteriseAndPack(benchmark::State& state) {
  unsigned char image[inkcodec::kImageSize];
  unsigned char stream[inkcodec::kZeroRunStreamCapacity];
  unsigned char code[inkcodec::kRunCodeCapacity];
  for (auto _ : state) {
    inkcodec::RasteriseStrokes(image, Strokes().c_str());
    const int32_t m = inkcodec::ZeroRunEncode(image, stream);
    benchmark::DoNotOptimize(inkcodec::RunEncode(stream, m, code));
    benchmark::ClobberMemory();
  }
  CallsPerSecond(state);
}

// OpenSSL DES-ECB over the container's bytes, the key set on every call.
void OpenSslDesContainer(benchmark::State& state, int encrypt) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (cipher == nullptr || Container().empty()) {
    state.SkipWithError("DES-ECB unavailable (legacy provider) or no container");
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return;
  }
  const unsigned char key[8] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x2B, 0xD8, 0x66};
  const Bytes& in = Container();
  Bytes out(in.size() + 8);
  int n = 0;
  for (auto _ : state) {
    EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  CallsPerSecond(state);
}

void OpenSslDesDecryptContainer(benchmark::State& state) { OpenSslDesContainer(state, 0); }
void OpenSslDesEncryptContainer(benchmark::State& state) { OpenSslDesContainer(state, 1); }

BENCHMARK(KepaMake);
BENCHMARK(SignExtract);
BENCHMARK(RasteriseAndPack);
BENCHMARK(OpenSslDesDecryptContainer);
BENCHMARK(OpenSslDesEncryptContainer);

}  // namespace

int main(int argc, char** argv) {
  BenchSettings settings;
  std::printf("sample signature: %zu stroke characters, container %zu bytes\n", Strokes().size(),
              Container().size());
  const ratio_reporter::RatioPair pairs[] = {{"KepaMake", "OpenSslDesEncryptContainer"},
                                         {"SignExtract", "OpenSslDesDecryptContainer"},
                                         {"RasteriseAndPack", "OpenSslDesEncryptContainer"}};
  return ratio_reporter::RunRatioBenchmarks(argc, argv, pairs, false);  // time per call
}
