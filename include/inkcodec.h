/*
 * inkcodec: customer signatures between the terminal's 128 x 64 monochrome
 * BMP and the payment network's DES-protected containers.
 *
 * Contract
 * - Every buffer belongs to the caller, who provides at least the size given
 *   for it below. The library allocates nothing for the caller, keeps no
 *   state between calls except the text area of TORVA_PRYNE_MAKE and the
 *   settings it has read (below), and never reads or writes outside the
 *   buffers, whatever the input.
 * - Results: the number of bytes produced, or -1 on failure. On failure no
 *   output buffer is touched.
 * - Not reentrant: calls into the library must not overlap. (The kept
 *   settings alone are locked, so that overlapping calls cannot tear them.)
 * - The bitmap is always one complete BMP file image of INKCODEC_BMP_SIZE
 *   (1086) bytes: 128 x 64 pixels, 1 bit per pixel, bottom row first,
 *   palette entry 0 black (ink), entry 1 white.
 *
 * Settings
 * The keys are deployment settings, from the settings file named by the
 * environment variable INKCODEC_CONFIG, or "inkcodec.conf" in the current
 * directory when it is unset or empty:
 *
 *     # lines "name = value"; '#' starts a comment line; blanks are trimmed
 *     sign_master_key = <16 hexadecimal digits>   the key that unwraps entries
 *     sign_key_01     = <16 hexadecimal digits>   wrapped table entries,
 *     ...                                         01 to 99, as deployed
 *     sign_key_99     = <16 hexadecimal digits>
 *     sign_bmp_dir    = <folder>    optional: where "sign.bmp" is read
 *
 * Digits may be lower case. A line that is not "name = value", a line
 * longer than 1023 bytes, an unknown name or a name given twice makes the
 * file unusable; a missing or malformed key fails only the calls that need
 * it. The calls that take no key index use entry 83.
 *
 * The library keeps what it has read of the file, each entry's working key
 * unwrapped on its first use, and checks on every call whether the name
 * (INKCODEC_CONFIG included) and the file are still the same: a file whose
 * modification or change time, size or identity differs, or that was
 * modified within the last two seconds (a change in the same clock tick
 * would not show), is read again by that call. So every change is seen by
 * the next call, and a settled file is read once. The kept keys are wiped
 * when the library is unloaded.
 *
 * Failure lines: a call that fails because of its settings or a file (the
 * settings file, "sign.bmp") returns its failure result and writes one
 * English line to stderr naming the file and the problem, never a key
 * value, for example:
 *     settings file "inkcodec.conf", line 4: sign_key_03 is not 16 hexadecimal digits
 *     settings file "inkcodec.conf", line 9: sign_key_07 is set twice (first on line 8)
 *     settings file "inkcodec.conf": sign_key_83 is missing
 *     signature bitmap "/var/sign/sign.bmp": cannot be opened
 * A failure that the arguments cause (a length, a key index, a container or
 * text that cannot be read, a null pointer) writes nothing.
 */
#ifndef INKCODEC_H
#define INKCODEC_H

#if defined(_WIN32)
#  if defined(INKCODEC_BUILDING_LIBRARY)
#    define INKCODEC_API __declspec(dllexport)
#  else
#    define INKCODEC_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define INKCODEC_API __attribute__((visibility("default")))
#else
#  define INKCODEC_API
#endif

#define INKCODEC_BMP_SIZE 1086          /* output of the two extractions */
#define INKCODEC_KEPA_MAX 3104          /* output buffer of TORVA_KEPA_MAKE */
#define INKCODEC_ZAND_TEXT_SIZE 1373    /* "ZAND" + 1368 base64 + terminator */
#define INKCODEC_NETWORK_MAX 32823      /* longest network container */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * TORVA_SIGN_EXTRACT: a network signature container to the BMP.
 *   key_index  zero-terminated decimal text selecting the key-table entry,
 *              read like atoi ("83", " 83", "083" and "83x" select 83);
 *              valid 1 to 99.
 *   container  the DES-encrypted container, length bytes (1 to
 *              INKCODEC_NETWORK_MAX); only whole 8-byte blocks are used.
 *   output     at least INKCODEC_BMP_SIZE bytes.
 * The decrypted payload (whole blocks, zero padding included) is read as the
 * first of these that fits:
 *   "NULL" + packed image    page layout (bit y % 8 of byte 128*(y/8) + x)
 *   "KEPA" + packed image    row-major layout (top row first, as strokes)
 *   1024 bytes or more       page layout, its first 1024 bytes
 *   shorter                  run-length code (bytes after it read as white)
 * A packed image is a count N in four packed decimal digits and run-layer
 * code. Both kinds of count are read: N as the number of bytes the code
 * yields (1 to 1536; runs are read until they have yielded N bytes, stopping
 * at the end of the payload), and N as the length of the code followed by N
 * zero bytes, as TORVA_KEPA_MAKE writes it (1 to 1549). The first reading
 * that gives exactly 1024 image bytes is taken; a count of 0 or above 1549
 * fails.
 * Returns 1086; -1 when length is below 1 or above INKCODEC_NETWORK_MAX
 * (longer containers are refused, not cut), the container starts with "BM",
 * the key index is invalid or not configured, the container holds no whole
 * block, a "NULL"/"KEPA" payload does not unpack to the full image, or a
 * pointer is null. A wrong key is not detected: it gives a meaningless image.
 */
INKCODEC_API int TORVA_SIGN_EXTRACT(const char* key_index, const unsigned char* container,
                                    int length, unsigned char* output);

/*
 * TORVA_ZANDO_EXTRACT: the body of a partner "ZAND" container to the BMP.
 *   output  at least INKCODEC_BMP_SIZE bytes.
 *   text    zero-terminated base64 body, without the 4-character tag "ZAND"
 *           (a tag is not skipped). White space is allowed.
 * Returns 1086; a body shorter than the pixel area leaves the rest black, so
 * the empty text gives an all-black image. Returns -1, output untouched, when
 * the text is not valid base64, when it decodes to more than 2048 bytes, or
 * when key-table entry 83 is not configured.
 */
INKCODEC_API int TORVA_ZANDO_EXTRACT(unsigned char* output, const char* text);

/*
 * TORVA_KEPA_MAKE: signature-pad strokes to a network "KEPA" container,
 * encrypted under entry 83 (TORVA_SIGN_EXTRACT with key index "83" reads it).
 *   output   at least INKCODEC_KEPA_MAX bytes.
 *   strokes  zero-terminated stroke text: records of a 4-digit point count
 *            followed by that many points of 3-digit x (0-127) and 3-digit
 *            y (0-63); consecutive points are joined by lines. Each field is
 *            read like atoi on its own characters ("  12" is 12, "-01" is
 *            -1, no digits is 0); a count of 0 or less skips the record.
 * Drawing: within a record each point after the first draws a line from the
 * one before it; a line sets its start and every pixel on the way, not its
 * end point, so a stroke's last point is drawn only when repeated and a
 * one-point record draws nothing. Records are not joined.
 *   - Coordinates outside the image (negative ones too): the pixels outside
 *     are skipped one by one, so what lies inside is drawn as on an unbounded
 *     canvas; nothing is set outside the image.
 *   - A record announcing more points than the text holds: its complete
 *     points are drawn and reading stops at the terminator; a point cut short
 *     by the terminator is not drawn. Null strokes read as the empty text.
 * Container: "KEPA", the code length N as four packed decimal digits, the N
 * code bytes, N zero bytes, encrypted (zero-padded to whole blocks).
 * Returns the container length, a multiple of 8 from 32 to 3104; -1 when
 * entry 83 is not configured (output untouched) or output is null. Any stroke
 * text, the empty one included (32 bytes), makes a container. The text of
 * TORVA_PRYNE_MAKE may be overwritten.
 */
INKCODEC_API int TORVA_KEPA_MAKE(unsigned char* output, const char* strokes);

/*
 * TORVA_PRYNE_MAKE: "sign.bmp" to a "ZAND" container text.
 * Reads the file "sign.bmp" (in sign_bmp_dir when set, else the current
 * directory); its bytes 62 to 1085 are the pixel area (missing bytes count
 * as zero, the header is not examined, bytes after 1085 are not read).
 * Returns the address of the library's text area holding "ZAND" and 1368
 * base64 characters ending in "==", zero-terminated (1372 characters). The
 * text stays valid until the next making call (this one, TORVA_PRYNE_MAKE2,
 * TORVA_KEPA_MAKE); copy it first. Returns null, the previous text kept,
 * when the file cannot be opened or read, or entry 83 is not configured;
 * either writes its line (a wrong sign_bmp_dir shows as the file that
 * cannot be opened there).
 */
INKCODEC_API char* TORVA_PRYNE_MAKE(void);

/*
 * TORVA_PRYNE_MAKE2: as TORVA_PRYNE_MAKE, with the text copied out.
 *   unused  ignored; any value, null included.
 *   output  at least INKCODEC_ZAND_TEXT_SIZE bytes; receives the text and
 *           its terminator.
 * Returns 1; -1, output untouched, in the failure cases of TORVA_PRYNE_MAKE.
 */
INKCODEC_API int TORVA_PRYNE_MAKE2(const char* unused, char* output);

#ifdef __cplusplus
}
#endif

#endif /* INKCODEC_H */
