#include "fuzz/reversal_model.h"

#include <cstdio>
#include <cstring>

#include "fuzz/support/fuzz_support.h"

namespace fuzzing {
namespace {

constexpr int kSize = 2049;
constexpr unsigned char kStx = 0x02, kEtx = 0x03, kCr = 0x0D, kFs = 0x1C;

std::size_t TextLength(const unsigned char* m) {
  std::size_t n = 0;
  while (n < kSize && m[n] != 0) ++n;
  return n;
}

// Position after the n-th occurrence of b in the text, or 0.
int After(const unsigned char* m, unsigned char b, int n) {
  int seen = 0;
  for (std::size_t i = 0; i < kSize && m[i] != 0; ++i) {
    if (m[i] == b && ++seen == n) return static_cast<int>(i) + 1;
  }
  return 0;
}

// m[a..b] inclusive, or false when it leaves the buffer.
bool Piece(const unsigned char* m, int a, int b, std::string* out) {
  if (a < 0 || b >= kSize || b < a - 1) return false;
  out->append(reinterpret_cast<const char*>(m) + a, static_cast<std::size_t>(b - a + 1));
  return true;
}

// Reply field k: between the (k-1)-th and k-th FS.
bool Field(const unsigned char* reply, int k, std::string* out) {
  const int a = After(reply, kFs, k - 1), b = After(reply, kFs, k);
  if (a == 0 || b == 0) return false;
  return Piece(reply, a, b - 2, out);
}

std::string Slot12(const std::string& field) {
  std::string slot(12, ' ');
  slot.replace(0, field.size() < 12 ? field.size() : 12, field.substr(0, 12));
  return slot;
}

std::string EvenPort(const unsigned char* q, const unsigned char* r, const char* code,
                     bool* undecided) {
  const int p = After(q, kFs, 1);
  if (p == 0) return "";
  std::string work;
  const bool a1e1 = code[1] == '3';
  work += a1e1 ? static_cast<char>(q[1]) : static_cast<char>(kStx);
  work += code;
  if (!Piece(q, 4, p - 1, &work)) return "";
  std::string f6, rr;
  if (!Field(r, 6, &f6) || !Piece(r, 15, 20, &rr)) return "";
  bool ok = true;
  if (std::strcmp(code, "SC") == 0) {
    ok = Piece(q, p, p + 37, &work) && (work += f6, work += rr, true) && Piece(q, p + 38, p + 49, &work);
  } else if (std::strcmp(code, "SK") == 0) {
    ok = Piece(q, p, p + 19, &work) && (work += f6, work += rr, true) && Piece(q, p + 20, p + 31, &work);
  } else if (std::strcmp(code, "DC") == 0) {
    ok = Piece(q, p, p + 35, &work) && (work += f6, work += rr, true);
  } else if (std::strcmp(code, "bc") == 0 || std::strcmp(code, "bk") == 0) {
    ok = Piece(q, p, p + 8, &work) && (work += f6, work += rr, true) && Piece(q, p + 9, p + 16, &work);
    if (ok && code[1] == 'k') {
      const int etx = After(q, kEtx, 1);
      if (etx == 0 || etx - 1 <= p + 16) return "";
      ok = Piece(q, p + 17, etx - 2, &work);
    }
  } else {
    std::string f18;
    const int second = After(q, kFs, 2);
    if (!Field(r, 18, &f18) || second == 0 || second < p + 16) return "";
    ok = Piece(q, p, p + 37, &work) && (work += Slot12(f6), work += rr, true) &&
         Piece(q, p + 38, second + 21, &work) && (work += Slot12(f18), true);
  }
  if (!ok) return "";
  work += static_cast<char>(kEtx);
  // The check runs from work[1] through the first ETX; a zero byte first
  // means the reversal cannot be framed.
  std::size_t e = 1;
  while (e < work.size() && work[e] != static_cast<char>(kEtx)) {
    if (work[e] == 0) return "";
    ++e;
  }
  if (e + 3 > 1024 - 1 || work.size() > 1024 - 3) *undecided = true;  // the working buffer's edge
  if (work.size() > 1024) return "";
  const unsigned crc = Crc16Xmodem(reinterpret_cast<const unsigned char*>(work.data()) + 1, e);
  std::string out(1, static_cast<char>(q[0]));
  out += work.substr(0, e + 1);
  out += static_cast<char>(crc >> 8);
  out += static_cast<char>(crc & 0xFF);
  return out;
}

std::string OddPort(const unsigned char* q, const unsigned char* r, const char* code,
                    bool* undecided) {
  std::string out;
  if (std::strcmp(code, "bs") == 0) {
    const std::size_t q_length = TextLength(q), r_length = TextLength(r);
    if (q_length < 105 || r_length < 159) return "";
    Piece(q, 0, 104, &out);
    out[2] = 'b';
    out[3] = 's';
    Piece(r, 71, 79, &out);
    Piece(r, 147, 158, &out);
    Piece(r, 28, 33, &out);
    const std::size_t rest = q_length - 105 < 142 ? q_length - 105 : 142;
    out.append(reinterpret_cast<const char*>(q) + 105, rest);
    return out;
  }
  const int p = After(q, kFs, 1);
  if (p == 0) return "";
  out += static_cast<char>(q[0]);
  out += static_cast<char>(q[1]);
  out += code;
  if (!Piece(q, 4, p - 1, &out)) return "";
  bool ok;
  const bool long_ca = std::strcmp(code, "CC") == 0 && After(q, kEtx, 1) == 300;
  if (long_ca) {
    ok = Piece(q, p, p + 19, &out) && Piece(q, p + 29, p + 46, &out) && Piece(r, 70, 77, &out) &&
         Piece(r, 28, 33, &out) && Piece(q, p + 47, p + 66, &out) && (out += "      ", true);
  } else if (std::strcmp(code, "CC") == 0) {
    ok = Piece(q, p, p + 37, &out) && Piece(r, 70, 77, &out) && Piece(r, 28, 33, &out) &&
         Piece(q, p + 38, p + 57, &out) && (out += "      ", true);
  } else if (std::strcmp(code, "DC") == 0) {
    ok = Piece(q, p, p + 37, &out) && Piece(r, 70, 81, &out) && Piece(r, 28, 33, &out) &&
         Piece(q, p + 38, p + 63, &out);
  } else {
    ok = Piece(q, p, p + 10, &out) && Piece(r, 70, 81, &out) && Piece(r, 28, 33, &out) &&
         Piece(q, p + 29, p + 70, &out);
  }
  if (!ok) return "";
  out += static_cast<char>(kEtx);
  out += static_cast<char>(kCr);
  if (out.size() >= 1024 - 2) *undecided = true;  // the working buffer's edge
  if (out.size() > 1024) return "";
  return out;
}

}  // namespace

unsigned Crc16Xmodem(const unsigned char* data, std::size_t length) {
  unsigned c = 0;
  for (std::size_t i = 0; i < length; ++i) {
    c ^= static_cast<unsigned>(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) & 0xFFFF : (c << 1) & 0xFFFF;
  }
  return c;
}

std::string ModelKind1(const unsigned char* request, const unsigned char* reply, int port,
                       bool* undecided) {
  *undecided = false;
  const char code[3] = {static_cast<char>(request[2]), static_cast<char>(request[3]), 0};
  static const char* const kOdd[][2] = {{"CA", "CC"}, {"DA", "DC"}, {"ba", "bc"}, {"bi", "bk"},
                                        {"b0", "b2"}, {"b4", "b6"}, {"la", "lc"}, {"li", "lk"},
                                        {"MA", "MC"}, {"pa", "pc"}, {"ya", "yc"}, {"ha", "hc"},
                                        {"bq", "bs"}};
  static const char* const kEven[][2] = {{"SA", "SC"}, {"SI", "SK"}, {"DA", "DC"}, {"ba", "bc"},
                                         {"bi", "bk"}, {"A1", "A3"}, {"B1", "B3"}, {"C1", "C3"},
                                         {"D1", "D3"}, {"E1", "E3"}};
  if (port % 2 != 0) {
    for (const auto& row : kOdd) {
      if (std::strcmp(row[0], code) == 0) return OddPort(request, reply, row[1], undecided);
    }
  } else {
    for (const auto& row : kEven) {
      if (std::strcmp(row[0], code) == 0) return EvenPort(request, reply, row[1], undecided);
    }
  }
  return "";
}

std::string ModelKind2(const unsigned char* q, const unsigned char* r) {
  if (!(q[6] == 'N' && (q[7] == 'A' || q[7] == 'E'))) return "";
  const int n = q[227] * 256 + q[228];
  if (229 + n > kSize) return "";
  std::string out;
  Piece(q, 0, 108, &out);
  out[6] = 'N';
  out[7] = 'C';
  Piece(r, 74, 81, &out);
  Piece(r, 32, 37, &out);
  Piece(q, 109, 128, &out);
  Piece(r, 185, 190, &out);
  Piece(q, 203, 206, &out);
  Piece(q, 207, 226, &out);
  Piece(q, 227, 228 + n, &out);
  out += static_cast<char>(kFs);
  out += static_cast<char>(kEtx);
  out += static_cast<char>(kCr);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", 173 + n);
  out.replace(1, 4, digits);
  return out;
}

std::string ModelKind3(const unsigned char* q, const unsigned char* r) {
  if (std::memcmp(q + 11, "0100", 4) != 0) return "";
  const int a = After(r, kFs, 4), b = After(r, kFs, 5);
  if (a == 0 || b == 0) return "";
  auto bcd = [](unsigned char v) { return (v >> 4) * 10 + (v & 15); };
  int pos = 80;
  int k[6] = {};
  int start[6] = {};
  for (int e = 1; e <= 5; ++e) {
    if (e == 5) pos += 8;  // the first 8-byte group lies before element 5
    if (pos >= kSize) return "";
    start[e] = pos;
    k[e] = bcd(q[pos]);
    pos += 1 + k[e];
  }
  const int big_k = k[1] + k[2] + k[3] + k[4] + k[5];
  if (105 + big_k >= kSize) return "";
  const int r5 = b - a - 1;
  const int x = r5 + k[1] + k[2];
  if (104 + x > kSize) return "";
  std::string out = "2";
  out += static_cast<char>(kStx);
  out += 'D';
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", 96 + x);
  out += digits;
  Piece(q, 7, 10, &out);
  out += "0400";
  Piece(q, 15, 75, &out);
  Piece(r, 43, 48, &out);
  Piece(r, a, b - 2, &out);
  out += static_cast<char>(kFs);
  Piece(q, 76, 79, &out);
  Piece(q, start[1], start[1] + k[1], &out);
  Piece(q, start[2], start[2] + k[2], &out);
  out += static_cast<char>(q[start[4]]);
  Piece(q, 101 + big_k, 105 + big_k, &out);
  Piece(q, 95 + big_k, 96 + big_k, &out);
  out += '\0';
  out += "0510";
  out += static_cast<char>(kEtx);
  unsigned char lrc = 0;
  for (std::size_t i = 2; i < out.size(); ++i) lrc ^= static_cast<unsigned char>(out[i]);
  out += static_cast<char>(lrc | 0x20);
  return out;
}

bool SplitReversalInput(const std::uint8_t* data, std::size_t size, ReversalCase* c) {
  if (size < 3 || size > 3 + 2 * static_cast<std::size_t>(kSize)) return false;
  c->flags = data[0];
  std::size_t request_length = static_cast<std::size_t>(data[1] << 8 | data[2]);
  const std::size_t available = size - 3;
  if (request_length > available) request_length = available;
  if (request_length > kSize) request_length = kSize;
  std::size_t reply_length = available - request_length;
  if (reply_length > kSize) reply_length = kSize;
  c->request.assign(kSize, 0);
  c->reply.assign(kSize, 0);
  std::memcpy(c->request.data(), data + 3, request_length);
  std::memcpy(c->reply.data(), data + 3 + request_length, reply_length);
  c->request_before = c->request;
  c->reply_before = c->reply;
  c->out.assign(kSize, 0);
  FillSentinel(c->out.data(), c->out.size());
  return true;
}

void CheckReversal(const ReversalCase& c, int got, const std::string& want, bool undecided) {
  FUZZ_CHECK(c.request == c.request_before && c.reply == c.reply_before);
  FUZZ_CHECK(got >= 0 && got <= kSize);
  const std::size_t length = static_cast<std::size_t>(got);
  FUZZ_CHECK(IsSentinel(c.out.data() + length, c.out.size() - length));
  if (undecided) return;
  FUZZ_CHECK(length == want.size());
  FUZZ_CHECK(std::memcmp(c.out.data(), want.data(), length) == 0);
}

}  // namespace fuzzing
