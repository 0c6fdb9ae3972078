// MD5 (RFC 1321). Message words are read straight from the input (no
// working copy of the data on the stack); the buffer in the context holds
// only an incomplete block and is wiped by the final.
#include "authlink/crypto/md5.h"

#include <cstring>

#include "shared/secure_wipe.h"

// Per target: the lanes side by side where there are vector registers (on
// a target without them the compiler's emulation of the lanes is 7 KB of
// code, slower than one message after another, which is the lanes' twin
// and what AUTHLINK_PORTABLE_KERNELS takes everywhere), and the steps
// unrolled except on a 32-bit target without them.
// Either may be set from outside, to measure one target's choice on another.
#if !defined(AUTHLINK_MD5_VECTORS)
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__)) && \
    !defined(AUTHLINK_PORTABLE_KERNELS)
#define AUTHLINK_MD5_VECTORS 1
#else
#define AUTHLINK_MD5_VECTORS 0
#endif
#endif
#if !defined(AUTHLINK_MD5_SMALL)
#if !AUTHLINK_MD5_VECTORS && (defined(__arm__) || defined(__i386__))
#define AUTHLINK_MD5_SMALL 1
#else
#define AUTHLINK_MD5_SMALL 0
#endif
#endif

namespace authlink {
namespace {

inline std::uint32_t LoadLittle(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void StoreLittle(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The steps below work on one 32-bit word or on a vector of them (one
// lane per message) with the same text; as macros, since a vector may not
// pass to a function by value on every target. The four auxiliary
// functions are in forms with short dependency chains.
#define AUTHLINK_MD5_ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define AUTHLINK_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define AUTHLINK_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define AUTHLINK_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

#define AUTHLINK_MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + word(k) + (t);                \
  a = AUTHLINK_MD5_ROTL(a, s) + b
// G(x, y, z) = (x & z) | (y & ~z); the two halves never share a bit, so
// they may be added, which lets the two terms go in parallel.
#define AUTHLINK_MD5_GSTEP(a, b, c, d, k, s, t) \
  a += ((~d) & c) + word(k) + (t);              \
  a += (d & b);                                 \
  a = AUTHLINK_MD5_ROTL(a, s) + b

// One block into the chaining words v; word(k) gives message word k.
template <typename T, typename Words>
inline void Compress(T* v, const Words& word) {
  T a = v[0], b = v[1], c = v[2], d = v[3];
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, c, d, a, b, 2, 17, 0x242070db);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, c, d, a, b, 6, 17, 0xa8304613);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, b, c, d, a, 7, 22, 0xfd469501);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, a, b, c, d, 8, 7, 0x698098d8);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, a, b, c, d, 12, 7, 0x6b901122);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, d, a, b, c, 13, 12, 0xfd987193);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, c, d, a, b, 14, 17, 0xa679438e);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_F, b, c, d, a, 15, 22, 0x49b40821);

  AUTHLINK_MD5_GSTEP(a, b, c, d, 1, 5, 0xf61e2562);
  AUTHLINK_MD5_GSTEP(d, a, b, c, 6, 9, 0xc040b340);
  AUTHLINK_MD5_GSTEP(c, d, a, b, 11, 14, 0x265e5a51);
  AUTHLINK_MD5_GSTEP(b, c, d, a, 0, 20, 0xe9b6c7aa);
  AUTHLINK_MD5_GSTEP(a, b, c, d, 5, 5, 0xd62f105d);
  AUTHLINK_MD5_GSTEP(d, a, b, c, 10, 9, 0x02441453);
  AUTHLINK_MD5_GSTEP(c, d, a, b, 15, 14, 0xd8a1e681);
  AUTHLINK_MD5_GSTEP(b, c, d, a, 4, 20, 0xe7d3fbc8);
  AUTHLINK_MD5_GSTEP(a, b, c, d, 9, 5, 0x21e1cde6);
  AUTHLINK_MD5_GSTEP(d, a, b, c, 14, 9, 0xc33707d6);
  AUTHLINK_MD5_GSTEP(c, d, a, b, 3, 14, 0xf4d50d87);
  AUTHLINK_MD5_GSTEP(b, c, d, a, 8, 20, 0x455a14ed);
  AUTHLINK_MD5_GSTEP(a, b, c, d, 13, 5, 0xa9e3e905);
  AUTHLINK_MD5_GSTEP(d, a, b, c, 2, 9, 0xfcefa3f8);
  AUTHLINK_MD5_GSTEP(c, d, a, b, 7, 14, 0x676f02d9);
  AUTHLINK_MD5_GSTEP(b, c, d, a, 12, 20, 0x8d2a4c8a);

  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, d, a, b, c, 8, 11, 0x8771f681);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, b, c, d, a, 6, 23, 0x04881d05);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);

  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, a, b, c, d, 0, 6, 0xf4292244);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, d, a, b, c, 7, 10, 0x432aff97);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, c, d, a, b, 6, 15, 0xa3014314);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
  AUTHLINK_MD5_STEP(AUTHLINK_MD5_I, b, c, d, a, 9, 21, 0xeb86d391);

  v[0] += a;
  v[1] += b;
  v[2] += c;
  v[3] += d;
}

#if AUTHLINK_MD5_SMALL
// The 64 steps as one loop: on a 32-bit target without vector registers the
// unrolled steps cost 2 KB of code and win nothing.
const std::uint32_t kSteps[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
const unsigned char kShifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void CompressRolled(std::uint32_t* v, const unsigned char* p) {
  std::uint32_t a = v[0], b = v[1], c = v[2], d = v[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int k;
    switch (i >> 4) {
      case 0: f = d ^ (b & (c ^ d)); k = i; break;
      case 1: f = (d & b) | (~d & c); k = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
    }
    const std::uint32_t t = a + f + LoadLittle(p + 4 * k) + kSteps[i];
    const int s = kShifts[(i >> 4) * 4 + (i & 3)];
    a = d;
    d = c;
    c = b;
    b += (t << s) | (t >> (32 - s));
  }
  v[0] += a;
  v[1] += b;
  v[2] += c;
  v[3] += d;
}
#endif

void Transform(std::uint32_t* state, const unsigned char* p, std::size_t blocks) {
  for (; blocks > 0; --blocks, p += kMd5BlockSize) {
#if AUTHLINK_MD5_SMALL
    CompressRolled(state, p);
#else
    Compress(state, [p](int k) { return LoadLittle(p + 4 * k); });
#endif
  }
}

#undef AUTHLINK_MD5_STEP
#undef AUTHLINK_MD5_GSTEP
#undef AUTHLINK_MD5_ROTL
#undef AUTHLINK_MD5_F
#undef AUTHLINK_MD5_H
#undef AUTHLINK_MD5_I

#if AUTHLINK_MD5_VECTORS
// kMd5Lanes 32-bit words, one per message, in SIMD registers.
typedef std::uint32_t Md5Lanes __attribute__((vector_size(4 * kMd5Lanes)));
#endif

}  // namespace

void Md5Init(Md5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->count[0] = 0;
  context->count[1] = 0;
}

void Md5Update(Md5Context* context, const unsigned char* data, std::uint32_t length) {
  const std::uint32_t used = (context->count[0] >> 3) % kMd5BlockSize;
  const std::uint32_t low = context->count[0] + (length << 3);
  context->count[1] += (length >> 29) + (low < context->count[0] ? 1 : 0);
  context->count[0] = low;

  std::uint32_t i = 0;
  if (used + length >= kMd5BlockSize) {
    if (used > 0) {
      i = kMd5BlockSize - used;
      std::memcpy(context->buffer + used, data, i);
      Transform(context->state, context->buffer, 1);
    }
    const std::uint32_t blocks = (length - i) / kMd5BlockSize;
    Transform(context->state, data + i, blocks);
    i += blocks * kMd5BlockSize;
    std::memcpy(context->buffer, data + i, length - i);
  } else if (length > 0) {
    std::memcpy(context->buffer + used, data, length);
  }
}

void Md5Final(unsigned char digest[kMd5DigestSize], Md5Context* context) {
  unsigned char bits[8];
  StoreLittle(bits, context->count[0]);
  StoreLittle(bits + 4, context->count[1]);
  const std::uint32_t used = (context->count[0] >> 3) % kMd5BlockSize;
  static const unsigned char kPadding[kMd5BlockSize] = {0x80};
  Md5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  Md5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i) StoreLittle(digest + 4 * i, context->state[i]);
  shared::SecureWipe(context, sizeof *context);
}

void Md5Digest(unsigned char digest[kMd5DigestSize], const unsigned char* data,
               std::uint32_t length) {
  constexpr std::uint32_t kOneBlockLimit = kMd5BlockSize - 9;  // room for 0x80 and the length
  if (length > kOneBlockLimit) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, data, length);
    Md5Final(digest, &context);
    return;
  }
  unsigned char block[kMd5BlockSize] = {};
  for (std::uint32_t i = 0; i < length; ++i) block[i] = data[i];
  block[length] = 0x80;
  StoreLittle(block + kMd5BlockSize - 8, length << 3);
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  Transform(state, block, 1);
  for (int i = 0; i < 4; ++i) StoreLittle(digest + 4 * i, state[i]);
  shared::SecureWipe(block, sizeof block);
  shared::SecureWipe(state, sizeof state);
}

void Md5DigestSixteen(unsigned char* digests, const unsigned char* messages, int count) {
#if AUTHLINK_MD5_VECTORS
  // The padded block of a 16-byte message: its four words, 0x80, zeros and
  // the bit count 128.
  Md5Lanes words[16] = {};
  for (int k = 0; k < 4; ++k) {
    for (int lane = 0; lane < count; ++lane) words[k][lane] = LoadLittle(messages + 16 * lane + 4 * k);
  }
  words[4] += 0x80;
  words[14] += 16 * 8;
  Md5Lanes v[4] = {};
  v[0] += 0x67452301;
  v[1] += 0xefcdab89;
  v[2] += 0x98badcfe;
  v[3] += 0x10325476;
  Compress(v, [&words](int k) -> const Md5Lanes& { return words[k]; });
  for (int lane = 0; lane < count; ++lane) {
    for (int j = 0; j < 4; ++j) StoreLittle(digests + 16 * lane + 4 * j, v[j][lane]);
  }
  shared::SecureWipe(words, 4 * sizeof words[0]);  // the messages; the rest is padding
  shared::SecureWipe(v, sizeof v);
#else
  Md5DigestEach(digests, messages, count);
#endif
}

}  // namespace authlink
