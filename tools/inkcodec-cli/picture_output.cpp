#include "picture_output.h"

#include <png.h>

#include <cctype>
#include <csetjmp>

#include "signature_bitmap.h"

namespace inkcodec_cli {
namespace {

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp: nothing with a destructor lives in this
// frame between setjmp and the end.
bool EncodeRows(png_bytep* rows, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, &AppendToBytes, &NoFlush);
  png_set_IHDR(png, info, kWidth, kHeight, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool IsPngName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

Bytes EncodePng(const Bytes& bmp) {
  // PNG rows run from the top and a grey bit of 1 is white, as a BMP bit of
  // 1 is paper: the stored rows in reverse order, bits unchanged.
  Bytes pixels(bmp.begin() + kPixelOffset, bmp.begin() + kPixelOffset + kPixelBytes);
  png_bytep rows[kHeight];
  for (int y = 0; y < kHeight; ++y) rows[y] = pixels.data() + kRowBytes * (kHeight - 1 - y);
  Bytes out;
  if (!EncodeRows(rows, &out)) Fail("cannot encode the PNG image");
  return out;
}

std::string WritePicture(const std::string& path, const Bytes& bmp) {
  if (IsPngName(path)) {
    const Bytes png = EncodePng(bmp);
    WriteFile(path, png.data(), png.size());
    return "signature PNG, " + std::to_string(png.size()) + " bytes";
  }
  WriteFile(path, bmp.data(), bmp.size());
  return "signature BMP, " + std::to_string(bmp.size()) + " bytes";
}

std::string TerminalPicture(const Bytes& bmp) {
  // Index: top-left 1, top-right 2, bottom-left 4, bottom-right 8.
  static const char* const kQuarters[16] = {
      " ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
      "\u2597", "\u259A", "\u2590", "\u259C", "\u2584", "\u2599", "\u259F", "\u2588"};
  const std::string rule = "+" + std::string(kWidth / 2, '-') + "+\n";
  std::string text = rule;
  for (int y = 0; y < kHeight; y += 2) {
    text += "|";
    for (int x = 0; x < kWidth; x += 2) {
      const int index = (IsInk(bmp, x, y) ? 1 : 0) | (IsInk(bmp, x + 1, y) ? 2 : 0) |
                        (IsInk(bmp, x, y + 1) ? 4 : 0) | (IsInk(bmp, x + 1, y + 1) ? 8 : 0);
      text += kQuarters[index];
    }
    text += "|\n";
  }
  return text + rule;
}

}  // namespace inkcodec_cli
