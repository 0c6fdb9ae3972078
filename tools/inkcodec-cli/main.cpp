// inkcodec-cli: makes and reads the codec's signature containers through the
// library's exports and shows signatures in the terminal. Every input is
// checked before the library sees it; every failure prints one line on
// stderr and exits with status 1 (2 for a usage error), and no output file
// is created, replaced or changed then.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_files.h"
#include "inkcodec.h"
#include "library_calls.h"
#include "picture_output.h"
#include "signature_bitmap.h"

namespace inkcodec_cli {
namespace {

const char kUsage[] =
    "Usage: inkcodec-cli [--allow-empty] [--force] COMMAND ARGUMENTS\n"
    "\n"
    "  kepa-make STROKES_FILE CONTAINER_OUT\n"
    "      make a network \"KEPA\" container (key-table entry 83) from a stroke text\n"
    "  extract KEY_INDEX CONTAINER_FILE PICTURE_OUT\n"
    "      read a network signature container with key-table entry KEY_INDEX (1-99)\n"
    "  zand-make BMP_FILE ZAND_OUT\n"
    "      make a partner \"ZAND\" container text from a signature bitmap\n"
    "  zand-extract ZAND_FILE PICTURE_OUT\n"
    "      read one ZAND container text (with or without the tag \"ZAND\")\n"
    "  show bmp BMP_FILE | show strokes STROKES_FILE\n"
    "  show network KEY_INDEX CONTAINER_FILE | show zand ZAND_FILE\n"
    "      print the signature in the terminal (64 x 32 characters)\n"
    "\n"
    "PICTURE_OUT is written as PNG when its name ends in .png, else as the\n"
    "1086-byte BMP. An output never names an input; a read-only output file is\n"
    "replaced only with --force; a FIFO or a device is written as a stream.\n"
    "A CONTAINER_FILE that is plainly something else (a PNG, BMP or JPEG file,\n"
    "or text) is refused. A BMP_FILE must be 128 x 64 pixels, 1 bit per pixel,\n"
    "uncompressed, with two palette entries; top-down files and either palette\n"
    "order are read correctly. A stroke text holds records of a 4-digit point\n"
    "count and that many points of 3-digit x (0-127) and 3-digit y (0-63), e.g.\n"
    "0003010010050040090010; one that draws no ink is refused unless\n"
    "--allow-empty is given. The keys come from the settings file named by\n"
    "INKCODEC_CONFIG, else inkcodec.conf in the current directory (inkcodec.h).\n"
    "Exit status: 0 on success, 1 on any failure, 2 for a usage error.\n"
    "See inkcodec-cli(1).\n";

constexpr std::size_t kTextLimit = 1u << 20;
constexpr char kZandTag[] = "ZAND";
constexpr std::size_t kZandTagLength = sizeof kZandTag - 1;
constexpr std::size_t kZandTextLength = INKCODEC_ZAND_TEXT_SIZE - 1;
constexpr std::size_t kZandBodyLength = kZandTextLength - kZandTagLength;

bool g_allow_empty = false;
bool g_force = false;

// The C locale's white space, whatever the char's sign.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), IsBlank), text.end());
  return text;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

// Only plain decimal 1 to 99, stricter than the library's atoi reading.
std::string CheckKeyIndex(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 2 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const int value = digits ? std::atoi(text.c_str()) : 0;
  if (value < 1 || value > 99) {
    FailUsage("invalid key index " + Quoted(text) + ": expected a number from 1 to 99");
  }
  return text;
}

Bytes ReadBitmapFile(const std::string& path) {
  return ReadSignatureBitmap(ReadFile(path, 1u << 16, "BMP file"), path);
}

// The KEPA container of a stroke file, refused when it draws nothing (the
// picture read back from it has no ink) unless --allow-empty.
Bytes KepaOfStrokeFile(const std::string& path, Bytes* picture) {
  const std::string strokes = TrimEnd(ReadText(path, kTextLimit, "stroke file"));
  const Bytes container = MakeKepa(strokes, "making the KEPA container failed");
  const Bytes bmp = ExtractNetwork("83", container, "the KEPA container made does not read back");
  if (CountInk(bmp) == 0 && !g_allow_empty) {
    Fail("stroke file " + Quoted(path) +
         " draws no ink (no stroke of two points inside the picture); --allow-empty makes the empty container");
  }
  if (picture != nullptr) *picture = bmp;
  return container;
}

// What a file plainly is when it is no container: a picture's signature.
const char* OtherFormat(const Bytes& file) {
  static const struct {
    const char* start;
    std::size_t size;
    const char* name;
  } kSignatures[] = {{"BM", 2, "a BMP file"},
                     {"\x89PNG\r\n\x1a\n", 8, "a PNG file"},
                     {"\xFF\xD8\xFF", 3, "a JPEG file"}};
  for (const auto& s : kSignatures) {
    if (file.size() >= s.size && std::memcmp(file.data(), s.start, s.size) == 0) return s.name;
  }
  return nullptr;
}

// Printable ASCII and line ends only: ciphertext of 16 bytes or more is
// that by chance about once in 10^6.
bool IsText(const Bytes& file) {
  if (file.size() < 16) return false;
  return std::all_of(file.begin(), file.end(), [](unsigned char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
  });
}

Bytes PictureOfNetworkFile(const std::string& key_text, const std::string& path) {
  const std::string key = CheckKeyIndex(key_text);
  const Bytes container = ReadFile(path, INKCODEC_NETWORK_MAX, "container");
  const std::string name = "container " + Quoted(path);
  const char* other = OtherFormat(container);
  if (other != nullptr) Fail(name + " is no readable signature container: it is " + other);
  if (container.size() < 8) {
    Fail(name + " is no readable signature container: " + std::to_string(container.size()) +
         " bytes, shorter than one 8-byte block");
  }
  if (IsText(container)) {
    Fail(name + " is no readable signature container: it is text, not DES ciphertext");
  }
  return ExtractNetwork(key, container,
                        name + " is no readable signature container with key index " + key +
                            " (a wrong key or a damaged container)");
}

// The base64 body of exactly one ZAND container, tag optional; line breaks
// and other blanks are not counted.
std::string ZandBodyOfFile(const std::string& path) {
  const std::string text = WithoutBlanks(ReadText(path, kTextLimit, "ZAND file"));
  const bool tagged = text.compare(0, kZandTagLength, kZandTag) == 0;
  const std::size_t expected = tagged ? kZandTextLength : kZandBodyLength;
  if (text.empty()) Fail("ZAND file " + Quoted(path) + " holds only blanks");
  if (text.size() != expected) {
    Fail("ZAND file " + Quoted(path) + " is not one ZAND container: " + std::to_string(text.size()) +
         " characters, expected " + std::to_string(expected) +
         (tagged ? " (\"ZAND\" and 1368 base64)" : " base64 (or 1372 with the tag \"ZAND\")"));
  }
  return tagged ? text.substr(kZandTagLength) : text;
}

Bytes PictureOfZandFile(const std::string& path) {
  return ExtractZandBody(ZandBodyOfFile(path),
                         "ZAND file " + Quoted(path) + " is no readable ZAND container (not base64)");
}

std::string ZandOfBitmapFile(const std::string& path) {
  const Bytes bmp = ReadBitmapFile(path);
  const std::string zand = MakeZand(bmp);
  // Read back, to prove the container came from this bitmap.
  const Bytes back = ExtractZandBody(zand.substr(kZandTagLength), "the ZAND container made does not read back");
  if (!std::equal(bmp.begin() + kPixelOffset, bmp.end(), back.begin() + kPixelOffset)) {
    Fail("the ZAND container made from " + Quoted(path) + " does not read back to its pixels");
  }
  return zand;
}

void NeedArguments(const std::vector<std::string>& args, std::size_t count) {
  if (args.size() < count) FailUsage(args[0] + " needs " + std::to_string(count - 1) + " arguments");
  if (args.size() > count) FailUsage("extra argument " + Quoted(args[count]) + " for " + args[0]);
}

// The output checked against the command's inputs, the settings file among
// them, before anything is read or written.
void CheckOutputOf(const std::vector<std::string>& args, std::size_t input_at) {
  CheckOutput(args.back(), {args[input_at], SettingsPath()}, g_force);
}

void Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

int Run(std::vector<std::string> args) {
  for (auto [name, flag] : {std::pair<const char*, bool*>{"--allow-empty", &g_allow_empty},
                            {"--force", &g_force}}) {
    const auto option = std::find(args.begin(), args.end(), name);
    if (option != args.end()) {
      *flag = true;
      args.erase(option);
    }
  }
  if (args.empty()) FailUsage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    Print(kUsage);
  } else if (command == "--version") {
    Print(std::string("inkcodec-cli ") + INKCODEC_VERSION_TEXT + "\n");
  } else if (command == "kepa-make") {
    NeedArguments(args, 3);
    CheckOutputOf(args, 1);
    const Bytes container = KepaOfStrokeFile(args[1], nullptr);
    WriteFile(args[2], container.data(), container.size());
    Print(args[2] + ": KEPA container, " + std::to_string(container.size()) + " bytes\n");
  } else if (command == "extract") {
    NeedArguments(args, 4);
    CheckKeyIndex(args[1]);
    CheckOutputOf(args, 2);
    const Bytes bmp = PictureOfNetworkFile(args[1], args[2]);
    Print(args[3] + ": " + WritePicture(args[3], bmp) + "\n");
  } else if (command == "zand-make") {
    NeedArguments(args, 3);
    CheckOutputOf(args, 1);
    const std::string zand = ZandOfBitmapFile(args[1]);
    WriteFile(args[2], zand.data(), zand.size());
    Print(args[2] + ": ZAND container, " + std::to_string(zand.size()) + " characters\n");
  } else if (command == "zand-extract") {
    NeedArguments(args, 3);
    CheckOutputOf(args, 1);
    const Bytes bmp = PictureOfZandFile(args[1]);
    Print(args[2] + ": " + WritePicture(args[2], bmp) + "\n");
  } else if (command == "show") {
    if (args.size() < 2) FailUsage("show needs a kind: bmp, strokes, network or zand");
    const std::string& kind = args[1];
    Bytes bmp;
    if (kind == "bmp") {
      NeedArguments(args, 3);
      bmp = ReadBitmapFile(args[2]);
    } else if (kind == "strokes") {
      NeedArguments(args, 3);
      KepaOfStrokeFile(args[2], &bmp);
    } else if (kind == "network") {
      NeedArguments(args, 4);
      bmp = PictureOfNetworkFile(args[2], args[3]);
    } else if (kind == "zand") {
      NeedArguments(args, 3);
      bmp = PictureOfZandFile(args[2]);
    } else {
      FailUsage("unknown kind " + Quoted(kind) + " for show: expected bmp, strokes, network or zand");
    }
    Print(TerminalPicture(bmp));
  } else {
    FailUsage("unknown command " + Quoted(command));
  }
  return 0;
}

}  // namespace
}  // namespace inkcodec_cli

int main(int argc, char** argv) {
  try {
    return inkcodec_cli::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const inkcodec_cli::Failure& f) {
    if (!f.message.empty()) std::fprintf(stderr, "inkcodec-cli: %s\n", f.message.c_str());
    return f.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "inkcodec-cli: %s\n", e.what());
  }
  return 1;
}
