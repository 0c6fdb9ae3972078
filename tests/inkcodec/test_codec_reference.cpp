// Every export over the fixed table of codec_cases.h, against what the build
// before the work areas were reshaped gave: one SHA-256 per group over each
// case's result and whole output buffer, kept in data/codec_reference.txt.
// A new reference is written with INKCODEC_WRITE_REFERENCE=FILE (then the
// test only writes); do that only on a build whose results are the ones to
// keep.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/inkcodec/codec_cases.h"
#include "tests/support/hex_vectors.h"

namespace {

using inkcodec_test::CodecOutcome;

std::string GroupHash(const inkcodec_test::FixedSettings& settings,
                      const inkcodec_test::CodecCaseGroup& group) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  for (const auto& c : group.cases) {
    const CodecOutcome o = inkcodec_test::RunCodecCase(settings, c);
    const unsigned char result[4] = {static_cast<unsigned char>(o.result),
                                     static_cast<unsigned char>(o.result >> 8),
                                     static_cast<unsigned char>(o.result >> 16),
                                     static_cast<unsigned char>(o.result >> 24)};
    const std::uint32_t size = static_cast<std::uint32_t>(o.output.size());
    const unsigned char length[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                     static_cast<unsigned char>(size >> 16),
                                     static_cast<unsigned char>(size >> 24)};
    EVP_DigestUpdate(md, result, sizeof result);
    EVP_DigestUpdate(md, length, sizeof length);
    EVP_DigestUpdate(md, o.output.data(), o.output.size());
  }
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_DigestFinal_ex(md, digest, &n);
  EVP_MD_CTX_free(md);
  return test_support::HexText(digest, n, test_support::HexLetters::kLower);
}

std::map<std::string, std::string> ReadReference(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, cases, hash;
    fields >> name >> cases >> hash;
    out[name + " " + cases] = hash;
  }
  return out;
}

TEST(CodecReference, EveryGroupGivesTheKeptResults) {
  inkcodec_test::FixedSettings settings;
  const auto groups = inkcodec_test::CodecCaseGroups(settings);
  const char* write = std::getenv("INKCODEC_WRITE_REFERENCE");
  if (write != nullptr && write[0] != '\0') {
    std::ofstream out(write);
    out << "# group, cases, SHA-256 over each case's result and output (test_codec_reference.cpp)\n";
    for (const auto& g : groups) out << g.name << ' ' << g.cases.size() << ' ' << GroupHash(settings, g) << '\n';
    GTEST_SKIP() << "reference written to " << write;
  }
  const auto kept = ReadReference(std::string(MIDDLEWARE_SOURCE_DIR) + "/tests/inkcodec/data/codec_reference.txt");
  ASSERT_EQ(kept.size(), groups.size());
  for (const auto& g : groups) {
    const std::string key = g.name + " " + std::to_string(g.cases.size());
    ASSERT_EQ(kept.count(key), 1u) << key;
    EXPECT_EQ(GroupHash(settings, g), kept.at(key)) << g.name;
  }
}

}  // namespace
