// Making of the network's "KEPA" container from the signature pad's strokes
// (its layout: TORVA_KEPA_MAKE in include/inkcodec.h), packed as
// image_packer.h does and encrypted under key-table entry 83.
#ifndef INKCODEC_KEPA_MAKER_H
#define INKCODEC_KEPA_MAKER_H

#include <cstdint>

#include "inkcodec.h"
#include "inkcodec/packed_image.h"

namespace inkcodec {

// The largest container: 2 x 1549 + 6 bytes, already a whole number of blocks.
constexpr int32_t kKepaContainerCapacity = 4 + kPackedCountSize + 2 * kRunCodeCapacity;
static_assert(kKepaContainerCapacity % 8 == 0, "the largest payload needs no padding block");
static_assert(kKepaContainerCapacity == INKCODEC_KEPA_MAX, "the header's buffer size");

// Draws the stroke text and writes its container to out (kKepaContainerCapacity
// bytes of room). Returns the container length, a multiple of 8 from 32 to
// 3104, or -1 with out untouched when the settings give no entry 83.
int32_t MakeKepaContainer(uint8_t* out, const char* strokes);

}  // namespace inkcodec

#endif
