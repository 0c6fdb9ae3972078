// The trace's two settings in authlink.conf (opt-in):
//
//     trace_file = authlink.trace      # relative to the settings file's folder
//     trace_max_bytes = 1048576        # optional; the default is 1 MB
#ifndef AUTHLINK_CLIENT_TRACE_SETTINGS_H
#define AUTHLINK_CLIENT_TRACE_SETTINGS_H

#include "shared/settings_file.h"

namespace authlink {

constexpr int kTraceDefaultMaxBytes = 1 << 20;

struct TraceSettings {
  char path[shared::kSettingsPathCapacity];  // resolved; "" when there is no trace
  int max_bytes;
};

// The two lines as they are read, before the file name is resolved.
struct TraceLines {
  char file[shared::kSettingsLineCapacity];
  int file_line;
  int max_bytes;
  int max_bytes_line;
};

bool IsTraceSetting(const char* name);

// Takes one of the trace's settings into *lines. False after recording the
// problem (set twice, an empty name, a size that is not a decimal number
// from 1 up; a larger one than 2147483647 reads as that).
bool TakeTraceSetting(const shared::SettingsEntry& entry, TraceLines* lines,
                      shared::SettingsError* error);

// The settings that the lines give, trace_file resolved against the folder
// of the settings file at settings_path. False after recording the problem
// (trace_max_bytes without trace_file, a path too long). Whether the file
// can be written is not looked at here: a trace never fails a call.
bool ResolveTraceSettings(const char* settings_path, const TraceLines& lines,
                          TraceSettings* settings, shared::SettingsError* error);

}  // namespace authlink

#endif
