// The codec's failure lines on stderr, each formatted into a buffer of its
// own and written at once: stdio would stage a line formatted straight to
// the unbuffered stderr in a buffer of 8 KB on the stack (glibc), past the
// calls' stack bound.
#ifndef INKCODEC_ERROR_LINE_H
#define INKCODEC_ERROR_LINE_H

#include "shared/settings_file.h"

namespace inkcodec {

// printf-style, without the line end (added here); cut to fit
// kErrorLineCapacity.
constexpr int kErrorLineCapacity =
    static_cast<int>(shared::kSettingsPathCapacity + shared::kSettingsProblemCapacity) + 64;
#ifdef __MINGW32__
void WriteErrorLine(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
void WriteErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

// The settings file's line, as shared::ReportSettingsError words it.
void WriteSettingsErrorLine(const shared::SettingsError& error);

}  // namespace inkcodec

#endif
