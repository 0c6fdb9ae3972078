// The trace's settings as the settings reader gives them to the trace
// (trace_log.h's UseTraceSettings).
#ifndef AUTHLINK_CLIENT_TRACE_SETTINGS_H
#define AUTHLINK_CLIENT_TRACE_SETTINGS_H

#include "shared/settings_file.h"

namespace authlink {

constexpr int kTraceDefaultMaxBytes = 1 << 20;

struct TraceSettings {
  char path[shared::kSettingsPathCapacity];  // resolved; "" when there is no trace
  int max_bytes;
};

}  // namespace authlink

#endif
