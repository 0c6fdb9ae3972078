// A fixed table of codec calls, ordinary and hostile, the same on every run
// and every target: the inputs come from a seeded generator and the keys from
// a settings file written from constant seeds. The reference test compares
// their results with those of an earlier build; the overlap test runs them
// from many threads at once.
//
//     inkcodec_test::FixedSettings settings;   // writes the file, sets INKCODEC_CONFIG
//     for (const auto& group : inkcodec_test::CodecCaseGroups(settings))
//       for (const auto& c : group.cases) ... inkcodec_test::RunCodecCase(c) ...
#ifndef TESTS_INKCODEC_CODEC_CASES_H
#define TESTS_INKCODEC_CODEC_CASES_H

#include <string>
#include <vector>

#include "tests/inkcodec/fixed_settings.h"

namespace inkcodec_test {

// Base64 text of data, by OpenSSL (EVP_EncodeBlock).
std::string OpenSslBase64(const Bytes& data);

enum class CodecExport { kSignExtract, kZandoExtract, kKepaMake, kPryneMake, kPryneMake2 };

struct CodecCase {
  CodecExport call;
  std::string text;  // key index (extract), base64 body (zando), strokes (kepa)
  Bytes bytes;       // container (extract); sign.bmp (pryne)
  bool no_file = false;  // pryne: no sign.bmp at all
};

struct CodecCaseGroup {
  std::string name;
  std::vector<CodecCase> cases;
};

// Every group of the table; the same list on every run.
std::vector<CodecCaseGroup> CodecCaseGroups(const FixedSettings& settings);

// The result and the whole output buffer (pre-filled, so an untouched
// buffer shows), or for TORVA_PRYNE_MAKE the text (empty for null). Pryne
// cases write their sign.bmp first: not for use from several threads.
struct CodecOutcome {
  int result = 0;
  Bytes output;
  bool operator==(const CodecOutcome& o) const { return result == o.result && output == o.output; }
};
CodecOutcome RunCodecCase(const FixedSettings& settings, const CodecCase& c);
// The same without touching sign.bmp (the case's bytes are ignored).
CodecOutcome CallCodec(const CodecCase& c);

}  // namespace inkcodec_test

#endif
