// Reader of the deployment settings files of both libraries.
//
// Format, one setting per line:
//     # a comment line (first non-blank character is '#')
//     name = value
// Blank lines and comment lines are ignored. Spaces and tabs around the name
// and around the value are trimmed; a line may end in "\n" or "\r\n". A name
// is one or more of A-Z a-z 0-9 '_' '.' '-'; the value is everything after the
// first '=' (trimmed, possibly empty; '#' inside a value is part of it). A
// line longer than kSettingsLineCapacity - 1 bytes (line end not counted), a
// line without '=', a line with an empty or invalid name, or a line holding a
// zero byte is malformed and stops the reading.
//
// A UTF-8 byte-order mark at the start of the file is skipped.
//
// The reader allocates nothing: it reads the file through a block and a line
// buffer on the stack (no stdio), both wiped before it returns, since values
// may be keys. What a
// setting means is the caller's business: ReadSettingsFile() hands every entry
// to a handler, which stores it into the caller's own record or refuses it.
//
// Errors are described in a SettingsError (file, line, problem) and printed,
// as one English line on stderr, by ReportSettingsError(). Problems name the
// setting, never its value.
//
// Typical use:
//     shared::SettingsError error;
//     char path[shared::kSettingsPathCapacity];
//     if (!shared::ResolveSettingsPath("INKCODEC_CONFIG", "inkcodec.conf", path,
//                                   sizeof path, &error) ||
//         !shared::ReadSettingsFile(path, &MyHandler, &my_record, &error)) {
//       shared::ReportSettingsError("inkcodec", error);
//       return -1;
//     }
#ifndef SHARED_SETTINGS_FILE_H
#define SHARED_SETTINGS_FILE_H

#include <cstddef>

namespace shared {

constexpr std::size_t kSettingsLineCapacity = 1024;   // longest line + terminator
constexpr std::size_t kSettingsPathCapacity = 1024;   // longest path + terminator
constexpr std::size_t kSettingsProblemCapacity = 160; // problem text + terminator

// Where and what went wrong. line is 1-based, or 0 when the problem concerns
// the file as a whole (cannot be opened, a required setting is absent).
struct SettingsError {
  char file[kSettingsPathCapacity];
  int line;
  char problem[kSettingsProblemCapacity];
};

// One "name = value" line, both parts trimmed and zero-terminated. The texts
// live in the reader's line buffer and are valid only during the handler call.
struct SettingsEntry {
  const char* name;
  const char* value;
  int line;
};

// Called for every entry in file order. Returns true to go on; returns false
// to stop the reading, after describing the problem with SetSettingsProblem()
// (if it does not, a generic "invalid setting" problem is recorded).
typedef bool (*SettingsEntryHandler)(void* context, const SettingsEntry& entry,
                                     SettingsError* error);

// Puts the settings file's path into path (capacity bytes): the value of the
// environment variable env_name when it is set and not empty, else
// default_name (a bare name, opened in the current directory). Fails, with
// error filled, when the path does not fit.
bool ResolveSettingsPath(const char* env_name, const char* default_name, char* path,
                         std::size_t capacity, SettingsError* error);

// Reads the file and passes each entry to handler. Returns true when the whole
// file was read and every entry accepted. On false, error says why: the file
// cannot be opened or read, a line is malformed, or the handler refused an
// entry. Never reads past its buffers, whatever the file holds.
bool ReadSettingsFile(const char* path, SettingsEntryHandler handler, void* context,
                      SettingsError* error);

// Records a problem for error->file (which the reader has already set) at the
// given line (0: the file as a whole). printf-style; the text is cut to fit.
// (mingw-w64 builds use its C99 printf family, whose format check is gnu_printf.)
#ifdef __MINGW32__
void SetSettingsProblem(SettingsError* error, int line, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));
#else
void SetSettingsProblem(SettingsError* error, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#endif

// The problems of a setting that both libraries report, worded alike:
//   TakeSettingOnce       "NAME is set twice (first on line N)"
//   RefuseUnknownSetting  "unknown setting name \"NAME\""
//   SetSettingMissing     "NAME is missing" (the file as a whole)
//   SetSettingEmpty       "NAME is empty"
// TakeSettingOnce keeps entry.line in *first_line, or fails when that is
// already set; RefuseUnknownSetting always fails: both return false after
// recording the problem, for a handler to return.
bool TakeSettingOnce(const SettingsEntry& entry, int* first_line, SettingsError* error);

// A setting whose value is a text that may not be empty, such as a file
// name: TakeSettingOnce, then SetSettingEmpty for "", else the value copied
// into text (capacity bytes, cut to fit). False after recording the problem.
bool TakeTextSetting(const SettingsEntry& entry, int* first_line, char* text,
                     std::size_t capacity, SettingsError* error);
bool RefuseUnknownSetting(const SettingsEntry& entry, SettingsError* error);
void SetSettingMissing(SettingsError* error, const char* name);
void SetSettingEmpty(SettingsError* error, int line, const char* name);

// Copies file into error->file (cut to fit) and clears line and problem.
void ResetSettingsError(SettingsError* error, const char* file);

// Writes the one error line to stderr, after the library's name:
//     inkcodec: settings file "inkcodec.conf", line 4: sign_key_07 is not 16 hexadecimal digits
//     authlink: settings file "authlink.conf": server_public_key is missing
void ReportSettingsError(const char* library, const SettingsError& error);

// Formats that same line, without its line end, into text (cut to fit).
void FormatSettingsError(const SettingsError& error, char* text, std::size_t capacity);

}  // namespace shared

#endif
