#include "inkcodec/image_unpacker.h"

#include <cstring>

#include "inkcodec/payload_reader.h"

// How a packed image is read
// --------------------------
// Two kinds of container carry this format, and their counts mean different
// things:
//   - the network's own: the count N is the number of bytes the run layer
//     yields; the run layer is read until it has produced N bytes, and the
//     zero-run layer reads those first N bytes;
//   - our maker's (and its peers'): N is the length of the run-layer code,
//     which is followed by N zero filler bytes; the code may yield fewer or
//     more than N bytes (an all-zero image: 11 code bytes yield 10; an
//     all-0xFF image: 18 code bytes yield 1024), and N reaches 1549, above
//     the 1536 bytes the expansion area holds.
// So the unpacker tries two readings and takes the first that gives exactly
// 1024 image bytes:
//   1. The counted reading, for N of 1 to 1536: the run layer runs until it
//      has produced N bytes or reaches the end of the payload. Stopping at the
//      end loses nothing: past it the payload area holds zero bytes, which are
//      empty runs; a run whose operand lies past the end reads zeros, as it
//      would there. If it stops short of N the reading does not apply (the
//      missing bytes would be stale expansion bytes).
//   2. The code-length reading, for N of 1 to 1549: the run layer reads
//      exactly the N bytes after the count, which must lie inside the payload,
//      end on a run boundary and yield at most 1536 bytes; the filler bytes
//      present after them must be zero; the zero-run layer reads everything
//      they yield.
// A maker container never passes reading 1 with a wrong image: a prefix of
// its stream shorter than the whole yields fewer than 1024 bytes. Counts of 0
// or above 1549 fail at once. In both readings the zero-run layer only reads
// bytes produced by this call: a zero byte whose length byte was not produced
// fails. Writes past the expansion area are dropped (runs that overshoot, the
// control byte -128 read as a literal of 128 bytes), and such a run leaves
// reading 2 failed.

namespace inkcodec {
namespace {

// The run layer's output. Each call has its own: only the bytes its runs
// produce are ever read, so it needs no clearing.
struct Expansion {
  uint8_t bytes[kZeroRunStreamCapacity];

  void Put(int32_t at, uint8_t value) {
    if (at < kZeroRunStreamCapacity) bytes[at] = value;
  }
};

// The packed image: the payload's bytes from offset on; bytes past the
// payload read as zero.
struct PackedBytes {
  PayloadReader& payload;
  int32_t offset;
  int32_t length;
  uint8_t At(int32_t pos) const { return payload.At(offset + pos); }
  const uint8_t* Span(int32_t pos, int32_t count) const {
    return payload.Span(offset + pos, count);
  }
};

struct RunLayerResult {
  int32_t produced;  // bytes the runs yield, also those dropped past the area
  int32_t end;       // position after the last run read
};

// Reads runs from `start` while the position is before `end` and fewer than
// `target` bytes are produced.
RunLayerResult ReadRunLayer(const PackedBytes& in, int32_t start, int32_t end, int32_t target,
                            Expansion* out) {
  RunLayerResult r{0, start};
  while (r.end < end && r.produced < target) {
    const int32_t control = static_cast<int8_t>(in.At(r.end++));
    const int32_t room = kZeroRunStreamCapacity - r.produced;
    if (control > 0) {
      const uint8_t value = in.At(r.end++);
      if (control <= room) {
        std::memset(out->bytes + r.produced, value, static_cast<std::size_t>(control));
      } else {
        for (int32_t j = 0; j < control; ++j) out->Put(r.produced + j, value);
      }
      r.produced += control;
    } else if (control < 0) {
      const int32_t n = -control;
      const uint8_t* span = n <= room ? in.Span(r.end, n) : nullptr;
      if (span != nullptr) {
        std::memcpy(out->bytes + r.produced, span, static_cast<std::size_t>(n));
      } else {
        for (int32_t j = 0; j < n; ++j) out->Put(r.produced + j, in.At(r.end + j));
      }
      r.end += n;
      r.produced += n;
    }
  }
  return r;
}

// The zero-run layer over the first `span` expansion bytes, of which the first
// `available` (>= span) were written by this call.
bool ReadZeroRunLayer(const Expansion& in, int32_t span, int32_t available, uint8_t* image) {
  int32_t w = 0;
  int32_t i = 0;
  while (i < span) {
    const uint8_t b = in.bytes[i];
    if (b != 0) {
      if (w == kImageSize) return true;  // bytes after a whole image are ignored
      image[w++] = b;
      i += 1;
    } else {
      if (i + 1 >= available) return false;
      const int32_t k = in.bytes[i + 1];
      if (w + k > kImageSize) return false;
      std::memset(image + w, 0, static_cast<std::size_t>(k));
      w += k;
      i += 2;
    }
  }
  return w == kImageSize;
}

bool ReadCounted(const PackedBytes& in, int32_t count, Expansion* expansion, uint8_t* image) {
  if (count > kZeroRunStreamCapacity) return false;
  const RunLayerResult r = ReadRunLayer(in, kPackedCountSize, in.length, count, expansion);
  if (r.produced < count) return false;
  const int32_t available =
      r.produced < kZeroRunStreamCapacity ? r.produced : kZeroRunStreamCapacity;
  return ReadZeroRunLayer(*expansion, count, available, image);
}

bool ReadCodeLength(const PackedBytes& in, int32_t count, Expansion* expansion, uint8_t* image) {
  if (count > kRunCodeCapacity) return false;
  const int32_t code_end = kPackedCountSize + count;
  if (code_end > in.length) return false;
  const int32_t filler_end = code_end + count < in.length ? code_end + count : in.length;
  for (int32_t pos = code_end; pos < filler_end; ++pos) {
    if (in.At(pos) != 0) return false;
  }
  const RunLayerResult r = ReadRunLayer(in, kPackedCountSize, code_end, INT32_MAX, expansion);
  if (r.end != code_end || r.produced > kZeroRunStreamCapacity) return false;
  return ReadZeroRunLayer(*expansion, r.produced, r.produced, image);
}

}  // namespace

int32_t ReadPackedCount(const uint8_t* packed) {
  int32_t n = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t nibble = (i % 2 == 0) ? packed[i / 2] >> 4 : packed[i / 2] & 0x0F;
    n = n * 10 + (nibble > 9 ? nibble + 7 : nibble);
  }
  return n;
}

bool UnpackSignatureImage(PayloadReader& payload, int32_t offset, uint8_t image[kImageSize]) {
  const PackedBytes in{payload, offset, payload.Length() - offset};
  if (in.length < kPackedCountSize) return false;
  const uint8_t count_bytes[kPackedCountSize] = {in.At(0), in.At(1)};
  const int32_t count = ReadPackedCount(count_bytes);
  if (count < 1 || count > kRunCodeCapacity) return false;
  Expansion expansion;
  return ReadCounted(in, count, &expansion, image) ||
         ReadCodeLength(in, count, &expansion, image);
}

bool UnpackSignatureImage(const uint8_t* packed, int32_t packed_length,
                          uint8_t image[kImageSize]) {
  PayloadReader payload(packed, packed_length);
  return UnpackSignatureImage(payload, 0, image);
}

}  // namespace inkcodec
