// Reading of the network's binary signature containers: DES-ECB ciphertext of
// a payload that carries the image in one of four forms, told apart by the
// payload's first four bytes and its length.
#ifndef INKCODEC_NETWORK_EXTRACT_H
#define INKCODEC_NETWORK_EXTRACT_H

#include <cstdint>

#include "inkcodec.h"

namespace inkcodec {

// The longest container read; longer ones are refused. Its payload is read
// as if decrypted into a zero-filled area of this size.
constexpr int32_t kNetworkContainerMax = INKCODEC_NETWORK_MAX;
constexpr int32_t kPayloadTagSize = 4;
constexpr char kPageTag[] = "NULL";  // packed image, page layout
constexpr char kRowTag[] = "KEPA";   // packed image, row-major layout

// Decrypts the container with the key-table entry named by key_index (atoi
// text, 1..99) and writes the 1086-byte BMP file image to out. Returns 1086,
// or -1 with out untouched (see TORVA_SIGN_EXTRACT in include/inkcodec.h).
int32_t ExtractSignContainer(const char* key_index, const uint8_t* container, int32_t length,
                             uint8_t* out);

}  // namespace inkcodec

#endif
