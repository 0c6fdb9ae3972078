/* The partner-firm ZAND container through libinkcodec, for the
 * demonstration step 10-zand.sh.
 *
 *   zand_demo sample FILE.bmp      writes a sample 128x64 signature bitmap
 *   zand_demo make TEXT            TORVA_PRYNE_MAKE2 on "sign.bmp": TEXT gets
 *                                  the "ZAND" container text
 *   zand_demo extract TEXT OUT.bmp TORVA_ZANDO_EXTRACT of TEXT's body (after
 *                                  the 4-character tag)
 *   zand_demo same A.bmp B.bmp     exit 0 when the pixel areas are equal
 * Exit status 0 on success, 1 on failure. */
#include <inkcodec.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

enum { kHeader = 62, kPixels = 1024, kWidth = 128, kHeight = 64 };

static unsigned char bitmap[INKCODEC_BMP_SIZE];
static char text[INKCODEC_ZAND_TEXT_SIZE + 1];

static int Ink(const unsigned char* bmp, int x, int y) {
  int offset = kHeader + 16 * (kHeight - 1 - y) + x / 8;
  return !((bmp[offset] >> (7 - x % 8)) & 1);
}

static void SetInk(unsigned char* bmp, int x, int y) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  bmp[kHeader + 16 * (kHeight - 1 - y) + x / 8] &= (unsigned char)~(0x80u >> (x % 8));
}

static void Put32(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

static int ReadFile(const char* name, void* data, size_t size, size_t* got) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) {
    fprintf(stderr, "zand_demo: cannot open %s\n", name);
    return 0;
  }
  *got = fread(data, 1, size, f);
  fclose(f);
  return 1;
}

static int WriteFile(const char* name, const void* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (f == NULL || fwrite(data, 1, size, f) != size) {
    fprintf(stderr, "zand_demo: cannot write %s\n", name);
    if (f != NULL) fclose(f);
    return 0;
  }
  return fclose(f) == 0;
}

/* A wavy stroke, a loop and an underline, drawn with a 2-pixel pen. */
static int Sample(const char* name) {
  int i;
  double t;
  memset(bitmap, 0, kHeader);
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  Put32(bitmap + 2, INKCODEC_BMP_SIZE);
  Put32(bitmap + 10, kHeader);
  Put32(bitmap + 14, 40);
  Put32(bitmap + 18, kWidth);
  Put32(bitmap + 22, kHeight);
  bitmap[26] = 1;
  bitmap[28] = 1;
  Put32(bitmap + 34, kPixels);
  Put32(bitmap + 38, 3780);
  Put32(bitmap + 42, 3780);
  bitmap[58] = bitmap[59] = bitmap[60] = 255;
  memset(bitmap + kHeader, 0xff, kPixels);
  for (t = 0; t < 1; t += 0.002) {
    int x = (int)(8 + 84 * t), y = (int)(28 + 14 * sin(t * 13) - 8 * t);
    SetInk(bitmap, x, y);
    SetInk(bitmap, x + 1, y);
  }
  for (t = 0; t < 6.3; t += 0.02) {
    int x = (int)(108 + 11 * cos(t)), y = (int)(24 + 14 * sin(t));
    SetInk(bitmap, x, y);
    SetInk(bitmap, x + 1, y);
  }
  for (i = 6; i < 122; ++i) SetInk(bitmap, i, 54 - i / 40);
  return WriteFile(name, bitmap, sizeof bitmap);
}

static int Make(const char* name) {
  if (TORVA_PRYNE_MAKE2(NULL, text) != 1) {
    fprintf(stderr, "zand_demo: TORVA_PRYNE_MAKE2 failed\n");
    return 0;
  }
  return WriteFile(name, text, strlen(text));
}

static int Extract(const char* name, const char* out) {
  size_t got = 0;
  memset(text, 0, sizeof text);
  if (!ReadFile(name, text, sizeof text - 1, &got)) return 0;
  if (got < 4 || memcmp(text, "ZAND", 4) != 0) {
    fprintf(stderr, "zand_demo: %s is no ZAND container\n", name);
    return 0;
  }
  if (TORVA_ZANDO_EXTRACT(bitmap, text + 4) != INKCODEC_BMP_SIZE) {
    fprintf(stderr, "zand_demo: TORVA_ZANDO_EXTRACT failed\n");
    return 0;
  }
  return WriteFile(out, bitmap, sizeof bitmap);
}

static int Same(const char* a, const char* b) {
  static unsigned char other[INKCODEC_BMP_SIZE];
  size_t got_a = 0, got_b = 0;
  int x, y, differ = 0, ink = 0;
  if (!ReadFile(a, bitmap, sizeof bitmap, &got_a) || !ReadFile(b, other, sizeof other, &got_b)) return 0;
  if (got_a != sizeof bitmap || got_b != sizeof other) return 0;
  for (y = 0; y < kHeight; ++y) {
    for (x = 0; x < kWidth; ++x) {
      differ += Ink(bitmap, x, y) != Ink(other, x, y);
      ink += Ink(other, x, y);
    }
  }
  printf("%d of %d pixels differ; %d ink pixels came back\n", differ, kWidth * kHeight, ink);
  return differ == 0;
}

int main(int argc, char** argv) {
  int ok = 0;
  if (argc == 3 && strcmp(argv[1], "sample") == 0) ok = Sample(argv[2]);
  else if (argc == 3 && strcmp(argv[1], "make") == 0) ok = Make(argv[2]);
  else if (argc == 4 && strcmp(argv[1], "extract") == 0) ok = Extract(argv[2], argv[3]);
  else if (argc == 4 && strcmp(argv[1], "same") == 0) ok = Same(argv[2], argv[3]);
  else fprintf(stderr, "usage: zand_demo sample|make|extract|same ...\n");
  return ok ? 0 : 1;
}
