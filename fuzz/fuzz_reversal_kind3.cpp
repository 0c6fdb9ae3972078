// BuildKind3Reversal over arbitrary requests and replies, against the
// reversal messages written out from the layouts (fuzz/reversal_model.*).
// Input: a flags byte, the request's length in two
// bytes, the request, the reply (SplitReversalInput). Checked: the model's
// bytes, out untouched on 0 and past the reversal, inputs unchanged. Then
// AppendLrc's own contract over the request's bytes, with a length of 8 x the
// flags byte and a capacity just above it (flags odd: just too small).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authlink/reversal/kind2_kind3_reversal.h"
#include "fuzz/reversal_model.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void CheckLrc(const std::vector<unsigned char>& bytes, unsigned flags) {
  const int length = static_cast<int>(flags) * 8;
  const int capacity = (flags & 1) ? length : length + 1;
  std::vector<unsigned char> frame(bytes);
  const bool framed = length >= 2 && frame[0] == 0x02 && frame[length - 1] == 0x03;
  const bool ok = authlink::AppendLrc(frame.data(), length, capacity);
  FUZZ_CHECK(ok == (framed && length < capacity));
  unsigned char lrc = 0;
  for (int i = 1; i < length; ++i) lrc ^= bytes[static_cast<std::size_t>(i)];
  std::vector<unsigned char> want(bytes);
  if (ok) want[static_cast<std::size_t>(length)] = lrc | 0x20;
  FUZZ_CHECK(frame == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ReversalCase c;
  if (!fuzzing::SplitReversalInput(data, size, &c)) return 0;
  const int got = authlink::BuildKind3Reversal(c.out.data(), c.request.data(), c.reply.data());
  fuzzing::CheckReversal(c, got, fuzzing::ModelKind3(c.request.data(), c.reply.data()), false);
  CheckLrc(c.request, c.flags);
  return 0;
}
