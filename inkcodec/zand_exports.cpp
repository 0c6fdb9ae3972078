// The partner-firm ("ZAND") entry points; the work is in zand_container.cpp.
#define INKCODEC_BUILDING_LIBRARY
#include "inkcodec.h"

#include <cstring>

#include "inkcodec/zand_container.h"

extern "C" {

INKCODEC_API int TORVA_ZANDO_EXTRACT(unsigned char* output, const char* text) {
  if (output == nullptr || text == nullptr) return -1;
  return inkcodec::ExtractZandBody(output, text);
}

INKCODEC_API char* TORVA_PRYNE_MAKE(void) {
  return inkcodec::MakeZandText();
}

INKCODEC_API int TORVA_PRYNE_MAKE2(const char* unused, char* output) {
  (void)unused;
  if (output == nullptr) return -1;
  const char* text = inkcodec::MakeZandText();
  if (text == nullptr) return -1;
  std::memcpy(output, text, inkcodec::kZandTextSize);
  return 1;
}

}  // extern "C"
