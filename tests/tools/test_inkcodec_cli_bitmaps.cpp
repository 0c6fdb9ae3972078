// The bitmaps inkcodec-cli takes: hand-made headers, each field of a
// signature bitmap wrong on its own, the two row orders and the two palette
// orders, short and long files. What is taken must give the container of its
// standard twin; what is refused must name the field.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/inkcodec_cli_fixture.h"

namespace tools_test {
namespace {

// A header as a test writes it; the defaults are the library's own bitmap.
struct Header {
  std::string signature = "BM";
  std::uint32_t offset = 62;
  std::uint32_t info_size = 40;
  std::int32_t width = 128;
  std::int32_t height = 64;  // negative: the top row is stored first
  std::uint16_t bits = 1;
  std::uint32_t compression = 0;
  std::uint32_t colours = 0;
  std::uint32_t palette0 = 0x000000;  // 0xRRGGBB
  std::uint32_t palette1 = 0xFFFFFF;
  int length = INKCODEC_BMP_SIZE;     // bytes written, the file cut or padded with zeros
};

void Put(Bytes& b, std::size_t at, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i) b[at + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

// The picture of a standard bitmap written with the header's fields: the
// rows in the header's order, a pixel bit selecting the entry of its colour.
Bytes Encode(const Header& h, const Bytes& standard) {
  Bytes b(INKCODEC_BMP_SIZE + 200, 0);
  b[0] = static_cast<unsigned char>(h.signature[0]);
  b[1] = static_cast<unsigned char>(h.signature[1]);
  Put(b, 2, 4, INKCODEC_BMP_SIZE);
  Put(b, 10, 4, h.offset);
  Put(b, 14, 4, h.info_size);
  Put(b, 18, 4, static_cast<std::uint32_t>(h.width));
  Put(b, 22, 4, static_cast<std::uint32_t>(h.height));
  Put(b, 26, 2, 1);
  Put(b, 28, 2, h.bits);
  Put(b, 30, 4, h.compression);
  Put(b, 34, 4, 1024);
  Put(b, 46, 4, h.colours);
  Put(b, 54, 4, h.palette0);
  Put(b, 58, 4, h.palette1);
  // Entry 0 lighter than entry 1: ink is bit 1, so every bit flips.
  const auto light = [](std::uint32_t c) { return (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF); };
  const unsigned char flip = light(h.palette0) > light(h.palette1) ? 0xFF : 0x00;
  for (int row = 0; row < 64; ++row) {
    const int to = h.height < 0 ? 63 - row : row;
    for (int i = 0; i < 16; ++i) {
      b[static_cast<std::size_t>(62 + to * 16 + i)] = standard[static_cast<std::size_t>(62 + row * 16 + i)] ^ flip;
    }
  }
  b.resize(static_cast<std::size_t>(h.length));
  return b;
}

class InkcodecCliBitmaps : public InkcodecCli {
 protected:
  // The ZAND container and terminal picture the tool makes of a file.
  void MakeAndShow(const Bytes& file, tools_test::Outcome* made, std::string* zand,
                   tools_test::Outcome* shown) {
    Write("in.bmp", file);
    *made = Run("zand-make " + Arg("in.bmp") + " " + Arg("out.zand"));
    *zand = tools_test::Exists(At("out.zand")) ? tools_test::ReadText(At("out.zand")) : "";
    std::remove(At("out.zand").c_str());
    *shown = Run("show bmp " + Arg("in.bmp"));
  }
};

TEST_F(InkcodecCliBitmaps, BothRowOrdersAndPalettesGiveTheStandardContainer) {
  const Bytes standard = StrokesBitmap();
  tools_test::Outcome made, shown;
  std::string expected_zand;
  MakeAndShow(standard, &made, &expected_zand, &shown);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string expected_picture = shown.out;
  struct Row {
    const char* name;
    Header header;
  };
  Header top_down, white_first, both, grey, info_colours;
  top_down.height = -64;
  white_first.palette0 = 0xFFFFFF;
  white_first.palette1 = 0x000000;
  both.height = -64;
  both.palette0 = 0xFFFFFF;
  both.palette1 = 0x000000;
  grey.palette0 = 0xE0E0E0;  // light grey paper, dark blue ink
  grey.palette1 = 0x101040;
  info_colours.colours = 2;
  const std::vector<Row> rows = {
      {"standard", Header{}},         {"top-down", top_down},
      {"entry 0 white", white_first}, {"top-down, entry 0 white", both},
      {"grey and blue", grey},        {"colours used 2", info_colours},
  };
  for (const Row& row : rows) {
    std::string zand;
    MakeAndShow(Encode(row.header, standard), &made, &zand, &shown);
    EXPECT_EQ(made.status, 0) << row.name << ": " << made.err;
    EXPECT_EQ(zand, expected_zand) << row.name;
    EXPECT_EQ(shown.status, 0) << row.name;
    EXPECT_EQ(shown.out, expected_picture) << row.name;
  }
}

TEST_F(InkcodecCliBitmaps, EachWrongFieldIsNamed) {
  const Bytes standard = StrokesBitmap();
  struct Row {
    const char* name;
    Header header;
    const char* message;
  };
  std::vector<Row> rows;
  const auto add = [&](const char* name, auto change, const char* message) {
    Header h;
    change(h);
    rows.push_back({name, h, message});
  };
  add("signature BA", [](Header& h) { h.signature = "BA"; }, "does not start with \"BM\"");
  add("offset 54", [](Header& h) { h.offset = 54; }, "pixel data offset is 54, expected 62");
  add("offset 1078", [](Header& h) { h.offset = 1078; }, "pixel data offset is 1078");
  add("core header 12", [](Header& h) { h.info_size = 12; }, "info header size is 12");
  add("v5 header 124", [](Header& h) { h.info_size = 124; }, "info header size is 124");
  add("width 127", [](Header& h) { h.width = 127; }, "width is 127, expected 128");
  add("width -128", [](Header& h) { h.width = -128; }, "width is -128");
  add("height 63", [](Header& h) { h.height = 63; }, "height is 63");
  add("height 0", [](Header& h) { h.height = 0; }, "height is 0");
  add("height 128", [](Header& h) { h.height = 128; }, "height is 128");
  add("4 bits", [](Header& h) { h.bits = 4; }, "bits per pixel is 4, expected 1");
  add("24 bits", [](Header& h) { h.bits = 24; }, "bits per pixel is 24");
  // A real 24-bit file has no palette, so its pixels start at 54: the depth
  // is what the user must hear about.
  add("24-bit file", [](Header& h) { h.bits = 24, h.offset = 54, h.length = 54 + 128 * 64 * 3; },
      "bits per pixel is 24, expected 1");
  add("RLE8", [](Header& h) { h.compression = 1; }, "compression is 1, expected 0");
  add("bit fields", [](Header& h) { h.compression = 3; }, "compression is 3");
  add("one colour", [](Header& h) { h.colours = 1; }, "colours used is 1");
  add("16 colours", [](Header& h) { h.colours = 16; }, "colours used is 16");
  add("equal entries", [](Header& h) { h.palette1 = 0x000000; }, "equally bright");
  add("truncated pixels", [](Header& h) { h.length = 1000; }, "1000 bytes, expected 1086");
  add("truncated header", [](Header& h) { h.length = 40; }, "truncated: 40 bytes");
  add("one byte", [](Header& h) { h.length = 1; }, "does not start with \"BM\"");
  add("longer", [](Header& h) { h.length = 1200; }, "1200 bytes, expected 1086");
  for (const Row& row : rows) {
    Write("in.bmp", Encode(row.header, standard));
    for (const std::string& args : {"zand-make " + Arg("in.bmp") + " " + Arg("out"),
                                    "show bmp " + Arg("in.bmp")}) {
      const tools_test::Outcome o = Run(args);
      EXPECT_EQ(o.status, 1) << row.name;
      EXPECT_EQ(tools_test::Lines(o.err).size(), 1u) << row.name << ": " << o.err;
      EXPECT_NE(o.err.find("is not a signature bitmap: "), std::string::npos) << row.name << ": " << o.err;
      EXPECT_NE(o.err.find(row.message), std::string::npos) << row.name << ": " << o.err;
      EXPECT_EQ(o.out, "") << row.name;
      EXPECT_FALSE(tools_test::Exists(At("out"))) << row.name;
    }
  }
}

}  // namespace
}  // namespace tools_test
