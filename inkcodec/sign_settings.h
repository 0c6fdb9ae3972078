// The codec's keys and the place of "sign.bmp", from its settings file (the
// rules are in include/inkcodec.h). The file is read into one kept table,
// every entry unwrapped into its working key as it is read, and the table
// is read again when the file's stamp (shared/file_stamp.h) no longer holds.
#ifndef INKCODEC_SIGN_SETTINGS_H
#define INKCODEC_SIGN_SETTINGS_H

#include <cstddef>
#include <cstdint>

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

// The working key of entry index (1..99) from the kept table. False (its line
// written) when the file cannot be used or either key is missing or
// malformed, or (no line) when index is outside 1..99; key untouched.
bool LoadWorkingKey(int32_t index, WorkingKey* key);

// Like LoadWorkingKey(), and also puts the path of "sign.bmp" into path:
// "sign.bmp" itself, or inside sign_bmp_dir when that is set.
bool LoadWorkingKeyAndBitmapPath(int32_t index, WorkingKey* key, char* path, std::size_t capacity);

// Forgets the kept settings, wiping every key. Runs when the library unloads.
void WipeSignKeyCache();

}  // namespace inkcodec

#endif
