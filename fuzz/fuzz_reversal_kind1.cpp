// BuildKind1Reversal over arbitrary requests and replies, against the
// reversal messages written out from the layouts (fuzz/reversal_model.*).
// Input: a flags byte (bit 0: the server port's parity), the request's length in two
// bytes, the request, the reply (SplitReversalInput). Checked: the model's
// bytes, out untouched on 0 and past the reversal, inputs unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authlink/reversal/kind1_reversal.h"
#include "fuzz/reversal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ReversalCase c;
  if (!fuzzing::SplitReversalInput(data, size, &c)) return 0;
  // Ports of both parities, also beyond 16 bits and negative ones.
  const unsigned f = c.flags;
  const int port = (f & 1) ? ((f & 2) ? -1 : 2001) : ((f & 2) ? 65536 : 2000);
  const int got = authlink::BuildKind1Reversal(c.out.data(), c.request.data(), c.reply.data(), port);
  bool undecided = false;
  const std::string want = fuzzing::ModelKind1(c.request.data(), c.reply.data(), port, &undecided);
  fuzzing::CheckReversal(c, got, want, undecided);
  return 0;
}
