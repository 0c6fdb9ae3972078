// The codec's deployment settings: the master key, the 99 wrapped key-table
// entries and the folder of "sign.bmp", from the settings file (format in
// shared/settings_file.h):
//
//     # inkcodec.conf
//     sign_master_key = 0123456789ABCDEF
//     sign_key_01     = ...             (16 hex digits, up to sign_key_99)
//     sign_bmp_dir    = /var/lib/terminal/signatures   (optional)
//
// The file is the one named by INKCODEC_CONFIG, else "inkcodec.conf" in the
// current directory. Key digits may be lower case; they are used upper case.
// A line that is not "name = value", an unknown name or a name given twice
// makes the whole file unusable. A missing or malformed value fails only the
// calls that need it. Every failure writes one line on stderr naming the file,
// the line and the problem, never a key value.
//
// The exports' keys come from a kept reading of the file: every entry is
// unwrapped into its working key as soon as the file is read, and neither
// the key texts nor the master key are kept. The reading is used as long as
// the file's stamp (shared/file_stamp.h) stays the same: every call resolves
// the path and checks the stamp, and a file that changed, or that was
// modified within the last two seconds, is read again. The kept keys are
// wiped when the library unloads. One mutex guards the reading, so even
// overlapping calls see one consistent reading.
#ifndef INKCODEC_SIGN_SETTINGS_H
#define INKCODEC_SIGN_SETTINGS_H

#include <cstdint>

#include <cstddef>

#include "inkcodec/sign_cipher.h"

namespace inkcodec {

constexpr int32_t kSignKeyCount = 99;    // entries 1..99
constexpr int32_t kFixedKeyIndex = 83;   // the entry of the calls without a key index
constexpr char kSettingsEnvironment[] = "INKCODEC_CONFIG";
constexpr char kSettingsDefaultName[] = "inkcodec.conf";
constexpr char kSignBitmapName[] = "sign.bmp";

// Converts a key index text like atoi (leading white space, optional sign,
// digits up to the first other character; no digits gives 0; no overflow) and
// returns it when it is 1..99, else 0.
int32_t ParseKeyIndex(const char* text);

// The working key of entry index (1..99) from the settings. False (reported
// on stderr) when the file cannot be used or either key is missing or
// malformed, or (not reported) when index is outside 1..99; key untouched.
bool LoadWorkingKey(int32_t index, WorkingKey* key);

// Like LoadWorkingKey(), and also puts the path of "sign.bmp" into path:
// "sign.bmp" itself, or inside sign_bmp_dir when that is set.
bool LoadWorkingKeyAndBitmapPath(int32_t index, WorkingKey* key, char* path, std::size_t capacity);

// The same two, handing out the key texts of the entry instead, from a
// reading of their own on every call (for tools and tests; the texts are
// never kept).
bool LoadSignKey(int32_t index, SignKey* key);
bool LoadSignKeyAndBitmapPath(int32_t index, SignKey* key, char* path, std::size_t capacity);

// Forgets the kept settings, wiping every key. Runs when the library unloads.
void WipeSignKeyCache();

}  // namespace inkcodec

#endif
