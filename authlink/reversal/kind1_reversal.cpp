#include "authlink/reversal/kind1_reversal.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"
#include "authlink/reversal/even_port_reversal.h"
#include "authlink/reversal/message_cursor.h"
#include "authlink/reversal/odd_port_reversal.h"

namespace authlink {

namespace {

using Kind1Builder = int (*)(const unsigned char* request, const unsigned char* reply,
                             unsigned char* reversal);

struct Kind1Row {
  char code[3];
  Kind1Builder builder;
};

// A CA request whose first ETX sits at 299 has the long layout.
constexpr int kLongCaEtxAfter = 300;

int BuildAnyCaReversal(const unsigned char* request, const unsigned char* reply,
                       unsigned char* reversal) {
  if (FindNthByteBounded(request, kMessageBufferSize, kEtx, 1) == kLongCaEtxAfter) {
    return BuildLongCaReversal(request, reply, reversal);
  }
  return BuildCaReversal(request, reply, reversal);
}

constexpr Kind1Row kOddPortRows[] = {
    {"CA", BuildAnyCaReversal},    {"DA", BuildOddPortDaReversal}, {"ba", BuildCodePairReversal},
    {"bi", BuildCodePairReversal}, {"b0", BuildCodePairReversal},  {"b4", BuildCodePairReversal},
    {"la", BuildCodePairReversal}, {"li", BuildCodePairReversal},  {"MA", BuildCodePairReversal},
    {"pa", BuildCodePairReversal}, {"ya", BuildCodePairReversal},  {"ha", BuildCodePairReversal},
    {"bq", BuildBqReversal},
};

constexpr Kind1Row kEvenPortRows[] = {
    {"SA", BuildSaReversal},   {"SI", BuildSiReversal},   {"DA", BuildEvenPortDaReversal},
    {"ba", BuildBaReversal},   {"bi", BuildBiReversal},   {"A1", BuildA1E1Reversal},
    {"B1", BuildA1E1Reversal}, {"C1", BuildA1E1Reversal}, {"D1", BuildA1E1Reversal},
    {"E1", BuildA1E1Reversal},
};

template <int N>
Kind1Builder FindBuilder(const Kind1Row (&rows)[N], const unsigned char* request) {
  for (const Kind1Row& row : rows) {
    if (request[2] == static_cast<unsigned char>(row.code[0]) &&
        request[3] == static_cast<unsigned char>(row.code[1])) {
      return row.builder;
    }
  }
  return nullptr;
}

}  // namespace

int BuildKind1Reversal(unsigned char* out, const unsigned char* request,
                       const unsigned char* reply, int server_port) {
  const Kind1Builder builder = server_port % 2 != 0 ? FindBuilder(kOddPortRows, request)
                                                    : FindBuilder(kEvenPortRows, request);
  if (builder == nullptr) return 0;
  unsigned char reversal[kKind1WorkingSize] = {};
  const int length = builder(request, reply, reversal);
  if (length <= 0 || length > kKind1WorkingSize) return 0;
  std::memcpy(out, reversal, static_cast<unsigned>(length));
  return length;
}

}  // namespace authlink
