// The report's output file. Checked before any trace is read, so a refusal
// changes nothing; written whole through a temporary file in the same folder
// that is renamed over it, so a failed run leaves what was there.
#ifndef TOOLS_AUTHLINK_TRACE_OUTPUT_FILE_H
#define TOOLS_AUTHLINK_TRACE_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace authlink_trace {

// False, with one line in *problem, for an output that is a directory,
// a FIFO or device, read-only, or one of the inputs however it is spelt.
bool CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs,
                     std::string* problem);

// Writes text as path's whole content: through a symlink to its target,
// keeping an existing file's mode. False with the system's reason.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* problem);

}  // namespace authlink_trace

#endif
