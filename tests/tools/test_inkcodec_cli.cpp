// inkcodec-cli as an integrator runs it: each command's result against the
// library's own exports and real decoders, and every refusal: status 1, one
// line naming the cause, no output file.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/inkcodec_cli_fixture.h"

namespace tools_test {
namespace {

using tools_test::Outcome;

// Pixels of a PNG file through libpng, true for ink (dark); empty on error.
std::vector<bool> DecodePng(const Bytes& file, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<bool> ink;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return ink;
  image.format = PNG_FORMAT_GRAY;
  Bytes grey(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) return ink;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  for (unsigned char g : grey) ink.push_back(g < 128);
  return ink;
}

std::vector<bool> DecodeBmp(const Bytes& file) {
  int width = 0, height = 0;
  std::vector<bool> ink = inkcodec_test::DecodeBmpWithNetpbm(file.data(), file.size(), &width, &height);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 64);
  return ink;
}

TEST_F(InkcodecCli, KepaMakeExtractAndShow) {
  Write("strokes.txt", kStrokes);
  ASSERT_EQ(Run("kepa-make " + Arg("strokes.txt") + " " + Arg("s.kepa")).status, 0);
  const Bytes container = tools_test::ReadBytes(At("s.kepa"));
  Bytes expected(INKCODEC_KEPA_MAX);
  const std::string text(kStrokes, sizeof kStrokes - 2);  // the tool drops the newline
  const int n = TORVA_KEPA_MAKE(expected.data(), text.c_str());
  ASSERT_GT(n, 0);
  expected.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(container, expected);  // the maker is deterministic

  ASSERT_EQ(Run("extract 83 " + Arg("s.kepa") + " " + Arg("s.bmp")).status, 0);
  EXPECT_EQ(tools_test::ReadBytes(At("s.bmp")), StrokesBitmap());

  const Outcome shown = Run("show bmp " + Arg("s.bmp"));
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(Run("show strokes " + Arg("strokes.txt")).out, shown.out);
  EXPECT_EQ(Run("show network 83 " + Arg("s.kepa")).out, shown.out);
  // 32 lines of 64 characters in a frame: fits an 80-column terminal.
  const std::vector<std::string> lines = tools_test::Lines(shown.out);
  ASSERT_EQ(lines.size(), 34u);
  for (const std::string& line : lines) EXPECT_EQ(tools_test::Columns(line), 66) << line;
  EXPECT_NE(shown.out.find("\u2580"), std::string::npos);  // some ink in quarter blocks
}

TEST_F(InkcodecCli, ZandMakeAndExtract) {
  Write("s.bmp", StrokesBitmap());
  ASSERT_EQ(Run("zand-make " + Arg("s.bmp") + " " + Arg("s.zand")).status, 0);
  const Bytes zand = tools_test::ReadBytes(At("s.zand"));
  ASSERT_EQ(zand.size(), 1372u);
  EXPECT_EQ(std::string(zand.begin(), zand.begin() + 4), "ZAND");
  ASSERT_EQ(Run("zand-extract " + Arg("s.zand") + " " + Arg("back.bmp")).status, 0);
  EXPECT_EQ(tools_test::ReadBytes(At("back.bmp")), tools_test::ReadBytes(At("s.bmp")));
  // The bare body, as TORVA_ZANDO_EXTRACT takes it, and the body wrapped in
  // lines of 76 read the same.
  const std::string body(zand.begin() + 4, zand.end());
  std::string wrapped;
  for (std::size_t i = 0; i < body.size(); i += 76) wrapped += body.substr(i, 76) + "\r\n";
  for (const std::string& text : {body + "\n", wrapped}) {
    Write("body.txt", text);
    ASSERT_EQ(Run("zand-extract " + Arg("body.txt") + " " + Arg("body.bmp")).status, 0);
    EXPECT_EQ(tools_test::ReadBytes(At("body.bmp")), tools_test::ReadBytes(At("s.bmp")));
  }
  EXPECT_EQ(Run("show zand " + Arg("s.zand")).out, Run("show bmp " + Arg("s.bmp")).out);
}

// zand-make reads the bitmap it is given, whatever sign_bmp_dir says: a
// folder with another sign.bmp, one that does not exist, or none.
TEST_F(InkcodecCli, ZandMakeIgnoresSignBmpDir) {
  Write("s.bmp", StrokesBitmap());
  ASSERT_EQ(Run("zand-make " + Arg("s.bmp") + " " + Arg("plain.zand")).status, 0);
  Bytes other = StrokesBitmap();
  std::fill(other.begin() + 62, other.end(), 0x00);
  Write("sign.bmp", other);
  for (const std::string& dir : {dir_, At("absent"), std::string("relative/dir")}) {
    settings_.Write(settings_.Text() + "sign_bmp_dir = " + dir + "\n");
    const Outcome o = Run("zand-make " + Arg("s.bmp") + " " + Arg("dir.zand"));
    ASSERT_EQ(o.status, 0) << dir << ": " << o.err;
    EXPECT_EQ(tools_test::ReadBytes(At("dir.zand")), tools_test::ReadBytes(At("plain.zand"))) << dir;
  }
}

TEST_F(InkcodecCli, PicturesReadBackWithRealDecoders) {
  Write("strokes.txt", kStrokes);
  ASSERT_EQ(Run("kepa-make " + Arg("strokes.txt") + " " + Arg("s.kepa")).status, 0);
  const std::vector<bool> expected = DecodeBmp(StrokesBitmap());
  ASSERT_EQ(expected.size(), 128u * 64u);
  ASSERT_NE(std::count(expected.begin(), expected.end(), true), 0);
  for (const char* name : {"s.bmp", "s.png", "S.PNG"}) {
    const Outcome o = Run("extract 83 " + Arg("s.kepa") + " " + Arg(name));
    ASSERT_EQ(o.status, 0) << o.err;
    const Bytes file = tools_test::ReadBytes(At(name));
    if (std::string(name) == "s.bmp") {
      EXPECT_EQ(DecodeBmp(file), expected);
      continue;
    }
    EXPECT_NE(o.out.find("signature PNG"), std::string::npos) << o.out;
    int width = 0, height = 0;
    EXPECT_EQ(DecodePng(file, &width, &height), expected) << name;
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 64);
  }
  ASSERT_EQ(Run("zand-make " + Arg("s.bmp") + " " + Arg("s.zand")).status, 0);
  ASSERT_EQ(Run("zand-extract " + Arg("s.zand") + " " + Arg("z.png")).status, 0);
  int width = 0, height = 0;
  EXPECT_EQ(DecodePng(tools_test::ReadBytes(At("z.png")), &width, &height), expected);
}

TEST_F(InkcodecCli, AllowEmptyMakesTheEmptyContainer) {
  Write("none.txt", "0000\n");
  const Outcome o = Run("--allow-empty kepa-make " + Arg("none.txt") + " " + Arg("e.kepa"));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(tools_test::ReadBytes(At("e.kepa")).size(), 32u);
  EXPECT_EQ(Run("kepa-make " + Arg("none.txt") + " " + Arg("e.kepa") + " --allow-empty").status, 0);
}

TEST_F(InkcodecCli, HelpAndVersion) {
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: inkcodec-cli", 0), 0u);
  for (const std::string& line : tools_test::Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  const Outcome version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("inkcodec-cli ") + INKCODEC_VERSION_TEXT + "\n");
}

// Every refusal: status 1 (2 for a usage error, whose line ends in the hint
// to --help), exactly one line on stderr that names the cause, and no
// output file. {in} is a file holding the row's input, {out} the output
// that must not appear.
TEST_F(InkcodecCli, Refusals) {
  Write("s.bmp", StrokesBitmap());
  Write("strokes.txt", kStrokes);
  ASSERT_EQ(Run("kepa-make " + Arg("strokes.txt") + " " + Arg("s.kepa")).status, 0);
  ASSERT_EQ(Run("zand-make " + Arg("s.bmp") + " " + Arg("s.zand")).status, 0);
  const std::string zand = tools_test::ReadText(At("s.zand"));
  const std::string kepa = tools_test::ReadText(At("s.kepa"));
  std::string bad_key = settings_.Text();
  bad_key.replace(bad_key.find("sign_key_83 = ") + 14, 1, "G");
  struct Row {
    const char* name;
    std::string input;
    std::string args;
    std::string message;
    std::string settings = "";  // replaces the settings file when not empty
    int status = 1;
  };
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
  const std::vector<Row> rows = {
      {"no command", "", "", "no command given", "", 2},
      {"unknown command", "", "frobnicate", "unknown command \"frobnicate\"", "", 2},
      {"unknown option", "", "--frobnicate extract 83 {in} {out}", "unknown command \"--frobnicate\"", "",
       2},
      {"too few arguments", "", "extract 83 {out}", "extract needs 3 arguments", "", 2},
      {"extra argument", kepa, "extract 83 {in} {out} more", "extra argument \"more\" for extract", "",
       2},
      {"stroke file a folder", "", "kepa-make {dir} {out}", "cannot read stroke file \"" + dir_ +
       "\": Is a directory"},
      {"stroke file missing", "", "kepa-make {dir}/none {out}", "cannot open stroke file"},
      {"stroke file empty", "", "kepa-make {in} {out}", "is empty"},
      {"no record", "\n", "kepa-make {in} {out}", "draws no ink"},
      {"zero points", "0000", "kepa-make {in} {out}", "draws no ink"},
      {"one point", "0001010010", "kepa-make {in} {out}", "draws no ink"},
      {"strokes outside", "0002200200210210", "kepa-make {in} {out}", "draws no ink"},
      {"key index 0", kepa, "extract 0 {in} {out}", "invalid key index \"0\"", "", 2},
      {"key index 100", kepa, "extract 100 {in} {out}", "invalid key index \"100\"", "", 2},
      {"key index 8x", kepa, "extract 8x {in} {out}", "invalid key index \"8x\"", "", 2},
      {"container empty", "", "extract 83 {in} {out}", "is empty"},
      {"container short", "1234567", "extract 83 {in} {out}", "shorter than one 8-byte block"},
      {"container is a BMP", tools_test::ReadText(At("s.bmp")), "extract 83 {in} {out}",
       "it is a BMP file"},
      {"container is a PNG", std::string(png.begin(), png.end()) + kepa, "extract 83 {in} {out}",
       "it is a PNG file"},
      {"container is a JPEG", std::string(jpeg.begin(), jpeg.end()) + kepa, "extract 83 {in} {out}",
       "it is a JPEG file"},
      {"container is a ZAND text", zand, "extract 83 {in} {out}", "it is text, not DES ciphertext"},
      {"container is a stroke text", kStrokes, "extract 83 {in} {out}", "it is text"},
      {"ZAND empty", "", "zand-extract {in} {out}", "is empty"},
      {"ZAND blanks", " \n\n", "zand-extract {in} {out}", "holds only blanks"},
      {"ZAND cut", zand.substr(0, 1000), "zand-extract {in} {out}",
       "1000 characters, expected 1372"},
      {"ZAND body cut", zand.substr(4, 1367), "zand-extract {in} {out}",
       "1367 characters, expected 1368"},
      {"ZAND twice", zand + zand, "zand-extract {in} {out}", "2744 characters, expected 1372"},
      {"ZAND not base64", "ZAND" + std::string(1368, '!'), "zand-extract {in} {out}",
       "not base64"},
      {"KEPA as a BMP", kepa, "zand-make {in} {out}", "does not start with \"BM\""},
      {"show unknown", "", "show gif {in}", "unknown kind \"gif\"", "", 2},
      {"show nothing", "", "show", "show needs a kind", "", 2},
      {"settings key bad", kepa, "extract 83 {in} {out}",
       "sign_key_83 is not 16 hexadecimal digits", bad_key},
      {"settings key bad, ZAND", tools_test::ReadText(At("s.bmp")), "zand-make {in} {out}",
       "sign_key_83 is not 16 hexadecimal digits", bad_key},
  };
  for (const Row& row : rows) {
    Write("in", row.input);
    if (!row.settings.empty()) settings_.Write(row.settings);
    std::string args = row.args;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{in}", Arg("in")},
                                      {"{out}", Arg("out")}, {"{dir}", dir_}}) {
      for (std::size_t at; (at = args.find(mark)) != std::string::npos;) args.replace(at, mark.size(), value);
    }
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, row.status) << row.name;
    const std::vector<std::string> lines = tools_test::Lines(o.err);
    ASSERT_EQ(lines.size(), 1u) << row.name << ": " << o.err;
    EXPECT_EQ(lines[0].rfind("inkcodec-cli: ", 0), 0u) << row.name << ": " << o.err;
    EXPECT_NE(lines[0].find(row.message), std::string::npos) << row.name << ": " << o.err;
    if (row.status == 2) {
      EXPECT_NE(lines[0].find("(try \"inkcodec-cli --help\")"), std::string::npos) << row.name;
    }
    if (!row.settings.empty()) {  // the library's line names the user's own settings file
      EXPECT_NE(lines[0].find(settings_.Path()), std::string::npos) << row.name << ": " << o.err;
    }
    EXPECT_EQ(o.out, "") << row.name;
    EXPECT_FALSE(tools_test::Exists(At("out"))) << row.name;
    if (!row.settings.empty()) settings_.Write(settings_.Text());
  }

  setenv("INKCODEC_CONFIG", At("absent.conf").c_str(), 1);
  const Outcome o = Run("kepa-make " + Arg("strokes.txt") + " " + Arg("out"));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "inkcodec-cli: cannot open settings file \"" + At("absent.conf") +
                       "\": No such file or directory\n");
  EXPECT_FALSE(tools_test::Exists(At("out")));
}

}  // namespace
}  // namespace tools_test
