// inkcodec-cli's calls into the library. Each one's failure is reported in
// exactly one line: the library's own line (settings problems) when it wrote
// one, else the tool's line that says what failed.
#ifndef TOOLS_INKCODEC_CLI_LIBRARY_CALLS_H
#define TOOLS_INKCODEC_CLI_LIBRARY_CALLS_H

#include <string>

#include "cli_files.h"

namespace inkcodec_cli {

// The settings file the library reads: INKCODEC_CONFIG, else inkcodec.conf.
std::string SettingsPath();

// Refused with the tool's own line when the settings file cannot be opened:
// the library would only say that it cannot.
void RequireSettings();

// TORVA_KEPA_MAKE of the stroke text; failure says why_failed.
Bytes MakeKepa(const std::string& strokes, const std::string& why_failed);

// TORVA_SIGN_EXTRACT: the container read with the key index.
Bytes ExtractNetwork(const std::string& key, const Bytes& container, const std::string& why_failed);

// TORVA_ZANDO_EXTRACT of a base64 body.
Bytes ExtractZandBody(const std::string& body, const std::string& why_failed);

// TORVA_PRYNE_MAKE2 of a bitmap in the library's form. The library reads
// "sign.bmp" from sign_bmp_dir or the current folder: the call runs on a
// copy of the settings whose sign_bmp_dir is a private folder holding the
// bitmap, whatever sign_bmp_dir the settings hold.
std::string MakeZand(const Bytes& bmp);

}  // namespace inkcodec_cli

#endif
