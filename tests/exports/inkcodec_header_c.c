/* The public header compiled as C99 and the partner-firm exports called
 * through the shared library, in the current folder and with the default
 * settings name (inkcodec.conf), INKCODEC_CONFIG unset. Any 8 bytes are a
 * valid wrapped key, so fixed test digits do here; the keys' correctness is
 * checked against OpenSSL in the C++ tests. Prints "N passed, N failed". */
#define _POSIX_C_SOURCE 200112L
#include <inkcodec.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_check.h"

static int WriteText(const char* name, const void* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (f == NULL) return 0;
  fwrite(data, 1, size, f);
  return fclose(f) == 0;
}

int main(void) {
  static unsigned char file[INKCODEC_BMP_SIZE];
  static unsigned char back[INKCODEC_BMP_SIZE + 8];
  static char text[INKCODEC_ZAND_TEXT_SIZE + 8];
  char settings[4096];
  int i, n, result;
  char* area;

  unsetenv("INKCODEC_CONFIG");
  n = sprintf(settings, "# test digits\nsign_master_key = 0123456789abcdef\n");
  for (i = 1; i <= 99; ++i) n += sprintf(settings + n, "sign_key_%02d = %016X\n", i, i * 7919u);
  Check(WriteText("inkcodec.conf", settings, (size_t)n), "write inkcodec.conf");
  for (i = 0; i < INKCODEC_BMP_SIZE; ++i) file[i] = (unsigned char)(i * 37 + 11);
  Check(WriteText("sign.bmp", file, sizeof file), "write sign.bmp");

  memset(text, '#', sizeof text);
  result = TORVA_PRYNE_MAKE2(NULL, text);
  Check(result == 1, "TORVA_PRYNE_MAKE2 returns 1");
  Check(strlen(text) == 1372 && memcmp(text, "ZAND", 4) == 0 && text[1373] == '#',
        "the container text is ZAND and 1368 characters");
  area = TORVA_PRYNE_MAKE();
  Check(area != NULL && strcmp(area, text) == 0, "TORVA_PRYNE_MAKE returns the same text");

  memset(back, 0xC3, sizeof back);
  Check(TORVA_ZANDO_EXTRACT(back, text + 4) == INKCODEC_BMP_SIZE, "TORVA_ZANDO_EXTRACT returns 1086");
  Check(memcmp(back + 62, file + 62, 1024) == 0, "the pixels came back");
  Check(back[0] == 'B' && back[1] == 'M' && back[INKCODEC_BMP_SIZE] == 0xC3, "BMP header, nothing after it");
  Check(TORVA_ZANDO_EXTRACT(back, "not base64!") == -1, "invalid text gives -1");

  remove("sign.bmp");
  Check(TORVA_PRYNE_MAKE() == NULL, "no sign.bmp gives null");
  Check(TORVA_PRYNE_MAKE2("ignored", text) == -1, "no sign.bmp gives -1");
  remove("inkcodec.conf");

  return CheckSummary();
}
