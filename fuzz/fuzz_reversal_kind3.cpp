// BuildKind3Reversal over arbitrary requests and replies, against the
// reversal messages written out from the layouts (fuzz/reversal_model.*).
// Input: a flags byte, the request's length in two
// bytes, the request, the reply (SplitReversalInput). Checked: the model's
// bytes, out untouched on 0 and past the reversal, inputs unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authlink/reversal/kind2_kind3_reversal.h"
#include "fuzz/reversal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ReversalCase c;
  if (!fuzzing::SplitReversalInput(data, size, &c)) return 0;
  const int got = authlink::BuildKind3Reversal(c.out.data(), c.request.data(), c.reply.data());
  fuzzing::CheckReversal(c, got, fuzzing::ModelKind3(c.request.data(), c.reply.data()), false);
  return 0;
}
