// The partner-firm ("ZAND") entry points; the work is in zand_container.cpp.
#define INKCODEC_BUILDING_LIBRARY
#include "inkcodec.h"

#include <cstring>

#include "inkcodec/zand_container.h"

namespace {

// Each thread's own text of its last making call, so that overlapping calls
// on other threads leave it alone. Plain bytes, zero at the start: no
// run-time initialisation and nothing to destroy at thread exit.
thread_local char g_result_text[inkcodec::kZandResultAreaSize];

}  // namespace

extern "C" {

INKCODEC_API int TORVA_ZANDO_EXTRACT(unsigned char* output, const char* text) {
  if (output == nullptr || text == nullptr) return -1;
  return inkcodec::ExtractZandBody(output, text);
}

INKCODEC_API char* TORVA_PRYNE_MAKE(void) {
  return inkcodec::MakeZandText(g_result_text) ? g_result_text : nullptr;
}

INKCODEC_API int TORVA_PRYNE_MAKE2(const char* unused, char* output) {
  (void)unused;
  if (output == nullptr) return -1;
  if (!inkcodec::MakeZandText(g_result_text)) return -1;
  std::memcpy(output, g_result_text, inkcodec::kZandTextSize);
  return 1;
}

}  // extern "C"
