// The partner firms' "ZAND" text container: "ZAND", then the base64 text of
// the DES-encrypted BMP pixel area of "sign.bmp" (key-table entry 83).
#ifndef INKCODEC_ZAND_CONTAINER_H
#define INKCODEC_ZAND_CONTAINER_H

#include <cstdint>

namespace inkcodec {

constexpr int32_t kZandTagSize = 4;                                // "ZAND"
constexpr int32_t kZandBodyLength = 1368;                          // base64 of 1024 bytes
constexpr int32_t kZandTextLength = kZandTagSize + kZandBodyLength;  // 1372
constexpr int32_t kZandTextSize = kZandTextLength + 1;             // with terminator: 1373
constexpr int32_t kZandResultAreaSize = 3074;                      // a result text area
constexpr int32_t kZandPayloadSize = 2048;  // the most a body may decode to

// Makes the container text from "sign.bmp" into text_area (kZandResultAreaSize
// bytes, cleared first); false when the file cannot be opened or read, or
// the settings lack entry 83 (text_area then keeps its previous text).
bool MakeZandText(char* text_area);

// Decodes a ZAND body (base64, tag removed) into the 1086-byte BMP in out and
// returns 1086, or -1 with out untouched (see TORVA_ZANDO_EXTRACT in
// include/inkcodec.h).
int32_t ExtractZandBody(uint8_t* out, const char* text);

}  // namespace inkcodec

#endif
