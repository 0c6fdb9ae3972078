// Unpacking of the two-layer packed image that "NULL" and "KEPA" payloads carry
// behind their tag: a four-digit packed-decimal count, then run-layer code whose
// output is a zero-run stream of the 1024 image bytes.
#ifndef INKCODEC_IMAGE_UNPACKER_H
#define INKCODEC_IMAGE_UNPACKER_H

#include <cstdint>

#include "inkcodec/packed_image.h"
#include "inkcodec/payload_reader.h"

namespace inkcodec {

// Reads the count: four nibbles, most significant first, each a decimal digit;
// a nibble above 9 counts as its value plus 7 (so 0xA..0xF weigh 17..22).
// `packed` must hold two bytes.
int32_t ReadPackedCount(const uint8_t* packed);

// Turns the packed image at `packed` (the byte after the tag) into 1024 image
// bytes. `packed_length` is how many bytes of the decrypted payload follow the
// tag; bytes past it are never read and count as zero, which is what the
// zero-filled payload area holds there. Returns true when `image` holds the
// image; on false its content is of no use. Never writes outside `image`,
// whatever the input; its work area is its own, so calls may overlap.
bool UnpackSignatureImage(const uint8_t* packed, int32_t packed_length,
                          uint8_t image[kImageSize]);

// The same for the packed image at `offset` of a payload read through
// `payload` (its bytes past the end read as zero).
bool UnpackSignatureImage(PayloadReader& payload, int32_t offset, uint8_t image[kImageSize]);

}  // namespace inkcodec

#endif
