// Drawing of the signature pad's stroke text (its records and drawing rules:
// TORVA_KEPA_MAKE in include/inkcodec.h) into a 128x64 row-major image: top
// row first, 16 bytes a row, leftmost pixel in the most significant bit,
// 1 = ink.
#ifndef INKCODEC_STROKE_RASTERISER_H
#define INKCODEC_STROKE_RASTERISER_H

#include <cstdint>

#include "inkcodec/packed_image.h"

namespace inkcodec {

// Clears `image` and draws `text` (zero-terminated; null reads as empty) into
// it. Returns 1024.
int32_t RasteriseStrokes(uint8_t image[kImageSize], const char* text);

}  // namespace inkcodec

#endif
