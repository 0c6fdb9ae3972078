#include "shared/base64.h"

#include <cstdint>
#include <cstring>

#include "shared/character_class.h"

namespace shared {
namespace {

// Character classes: 0..63 for the alphabet; the others have bit 7 set.
constexpr unsigned char kWhite = 0x81;
constexpr unsigned char kPad = 0x82;
constexpr unsigned char kOther = 0xFF;

struct DecodeTable {
  unsigned char value[256];
};

constexpr DecodeTable MakeDecodeTable() {
  DecodeTable table{};
  for (int c = 0; c < 256; ++c) {
    table.value[c] = IsWhiteSpace(static_cast<char>(c)) ? kWhite : c == '=' ? kPad : kOther;
  }
  for (int v = 0; v < 64; ++v) {
    table.value[static_cast<unsigned char>(kBase64Alphabet[v])] = static_cast<unsigned char>(v);
  }
  return table;
}

constexpr DecodeTable kDecode = MakeDecodeTable();

// The same values placed for each of a group's four positions, so that a
// group is four loads and three ORs; a character outside the alphabet sets
// bit 24 or above, which no data group reaches.
constexpr std::uint32_t kNotData = 0x01000000u;

struct GroupTables {
  std::uint32_t at[4][256];
};

constexpr GroupTables MakeGroupTables() {
  GroupTables t{};
  for (int position = 0; position < 4; ++position) {
    for (int c = 0; c < 256; ++c) {
      const unsigned v = kDecode.value[c];
      t.at[position][c] = v & 0x80 ? kNotData : std::uint32_t{v} << (18 - 6 * position);
    }
  }
  return t;
}

constexpr GroupTables kGroup = MakeGroupTables();

inline std::uint32_t GroupBits(const unsigned char* p) {
  return kGroup.at[0][p[0]] | kGroup.at[1][p[1]] | kGroup.at[2][p[2]] | kGroup.at[3][p[3]];
}

// The three bytes of a group's 24 bits.
inline void PutGroup(unsigned v, unsigned char* out) {
  out[0] = static_cast<unsigned char>(v >> 16);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v);
}

const unsigned char* SkipWhite(const unsigned char* p, const unsigned char* end) {
  while (p < end && kDecode.value[*p] == kWhite) ++p;
  return p;
}

// After the first "=" of a group holding `group` characters (their bits in
// bits): the rest of the padding, then the last one or two bytes.
int FinishPadded(const unsigned char* p, const unsigned char* end, unsigned bits, int group,
                 unsigned char* out, int written, int capacity, Base64Rules rules) {
  if (group < 2) return -1;
  if (group == 2) {
    p = SkipWhite(p, end);
    if (p == end || *p != '=') return -1;
    ++p;
  }
  if (SkipWhite(p, end) != end) return -1;
  const int yield = group - 1;
  const unsigned unused_bits = group == 2 ? 4 : 2;
  if ((bits & ((1u << unused_bits) - 1)) != 0) return -1;
  const int room = yield + (rules == Base64Rules::kContainer ? 1 : 0);
  if (capacity - written < room) return -1;
  bits >>= unused_bits;
  if (yield == 2) out[written++] = static_cast<unsigned char>(bits >> 8);
  out[written++] = static_cast<unsigned char>(bits);
  if (rules == Base64Rules::kContainer) out[written] = 0;
  return written;
}

}  // namespace

int DecodeBase64(const char* text, unsigned char* out, int capacity, Base64Rules rules) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + std::strlen(text);
  int written = 0;
  unsigned bits = 0;
  int group = 0;  // characters of the current group so far
  for (;;) {
    if (group == 0) {
      // Whole groups of four data characters, as long as they come.
      while (end - p >= 8 && capacity - written >= 6) {
        const std::uint32_t first = GroupBits(p);
        const std::uint32_t second = GroupBits(p + 4);
        if ((first | second) >= kNotData) break;
        PutGroup(first, out + written);
        PutGroup(second, out + written + 3);
        written += 6;
        p += 8;
      }
      if (end - p >= 4 && capacity - written >= 3) {
        const std::uint32_t bits_of_group = GroupBits(p);
        if (bits_of_group < kNotData) {
          PutGroup(bits_of_group, out + written);
          written += 3;
          p += 4;
        }
      }
    }
    // One character at a time: white space, padding, the end, or a group
    // that does not fit.
    if (p == end) return group == 0 ? written : -1;
    const unsigned v = kDecode.value[*p++];
    if (v == kWhite) continue;
    if (v == kPad) return FinishPadded(p, end, bits, group, out, written, capacity, rules);
    if (v == kOther) return -1;
    bits = bits << 6 | v;
    if (++group == 4) {
      if (capacity - written < 3) return -1;
      PutGroup(bits, out + written);
      written += 3;
      bits = 0;
      group = 0;
    }
  }
}

}  // namespace shared
