/*
 * Builds the codec tests' inputs from one seeded generator, and runs a single input against the
 * library's exports. The same Draw passes by reference through the group builders in turn, so
 * adding, removing or reordering a draw changes the cases built after it. Apart from the purely
 * random ones, containers are put together as plaintext and then encrypted under a key from the
 * fixed settings. One builder calls the library itself, so the library must already be using those
 * settings when the list is built. Running a case returns the call's result together with the
 * output bytes.
 */
#include "tests/inkcodec/codec_cases.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "inkcodec.h"
#include "tests/inkcodec/case_draw.h"

namespace inkcodec_test {
namespace {

constexpr unsigned char kFill = 0xA5;  // what an untouched output holds

// DES works on 8-byte blocks, so the payload is filled with zeros to the next multiple: 13 bytes
// become (13 + 7) / 8 * 8 = 16. It is taken by value, which leaves the caller's copy unpadded.
Bytes Seal(const FixedSettings& s, int index, Bytes payload) {
  payload.resize((payload.size() + 7) / 8 * 8, 0);
  return OpenSslDesEcb(s.WorkingKey(index), payload, true);
}

// The inverse of Seal, except that the zero padding stays on. A trailing partial block is dropped,
// so 20 bytes are decrypted as 16.
Bytes Unseal(const FixedSettings& s, int index, const Bytes& container) {
  Bytes whole(container.begin(), container.begin() + container.size() / 8 * 8);
  return OpenSslDesEcb(s.WorkingKey(index), whole, false);
}

std::string KeyIndexText(Draw& d, int* index) {
  static const char* const kOdd[] = {"0", "100", "x", "", "-83", " 083", "83x", "\t7", "+12",
                                     "0099", "99999999999"};
  *index = 1 + d.Below(99);
  // The usual case is a number from 1 to 99, at times with leading zeros, so that 7 may come out
  // as "007".
  if (d.Chance(85)) {
    char t[8];
    std::snprintf(t, sizeof t, d.Chance(20) ? "%03d" : "%d", *index);
    return t;
  }
  // The index drawn above is replaced by what atoi reads: " 083" and "83x" give 83, while "x" and
  // "" give 0.
  const std::string odd = kOdd[d.Below(sizeof kOdd / sizeof kOdd[0])];
  *index = std::atoi(odd.c_str());
  return odd;
}

// Run-layer code of every kind of run, zero pairs among the values.
Bytes RunCode(Draw& d, int runs) {
  Bytes code;
  for (int r = 0; r < runs; ++r) {
    const int kind = d.Below(10);
    if (kind < 4) {
      // A repeat is a count from 1 to 127 followed by the one value to repeat. Zeros are drawn
      // more often than chance would give, because a zero has a meaning of its own in the stream
      // below the run layer.
      code.push_back(static_cast<unsigned char>(1 + d.Below(127)));
      code.push_back(d.Chance(40) ? 0 : d.Byte());
    } else if (kind < 8) {
      const int n = 1 + d.Below(kind == 7 ? 127 : 12);
      // A literal run stores its length negated: 3 becomes 0xFD and 127 becomes 0x81. No length
      // gives 0x80, which is left for the last branch.
      code.push_back(static_cast<unsigned char>(-n));
      for (int i = 0; i < n; ++i) code.push_back(d.Chance(30) ? 0 : d.Byte());
    } else {
      // These two header bytes stand alone, with no value after them.
      code.push_back(kind == 8 ? 0 : 0x80);
    }
  }
  return code;
}

// Packs the two lowest decimal digits into one byte, dropping higher ones: 1024 gives 0x24, and
// 1024 / 100 = 10 gives 0x10.
unsigned char Bcd(int n) { return static_cast<unsigned char>((n / 10 % 10) << 4 | n % 10); }

// Puts a four-byte tag and a two-byte count in front of the code. The count is four decimal
// digits, high pair first, so 1024 is stored as 10 24 in hex. A negative count asks for two random
// bytes instead, which need not be decimal digits.
Bytes Tagged(Draw& d, const Bytes& code, int count) {
  Bytes p = {'K', 'E', 'P', 'A'};
  if (d.Chance(50)) std::memcpy(p.data(), "NULL", 4);
  if (count < 0) {
    p.push_back(d.Byte());
    p.push_back(d.Byte());
  } else {
    p.push_back(Bcd(count / 100));
    p.push_back(Bcd(count));
  }
  p.insert(p.end(), code.begin(), code.end());
  return p;
}

// Each record is a four-character point count followed by six digits per point, three for x and
// three for y. The text may be empty, since zero records can be drawn.
std::string Strokes(Draw& d) {
  std::string text;
  char field[16];
  const int records = d.Below(6);
  for (int r = 0; r < records; ++r) {
    // One record in ten gets a count from -4 to 0 and therefore no points; -3 is written as
    // "-003".
    const int points = d.Chance(90) ? d.Below(120) : -d.Below(5);
    std::snprintf(field, sizeof field, "%04d", points);
    text += field;
    int x = d.Below(128), y = d.Below(64);
    for (int p = 0; p < points; ++p) {
      // The points wander in small steps, as a pen would, with a rare jump of up to 200 in x.
      x += d.Below(15) - 7;
      y += d.Below(11) - 5;
      if (d.Chance(3)) x += 200 - d.Below(400);
      // The double remainder brings negative coordinates into 0 to 999, so each field stays three
      // digits wide: -3 is written as 997.
      std::snprintf(field, sizeof field, "%03d%03d", (x % 1000 + 1000) % 1000, (y % 1000 + 1000) % 1000);
      text += field;
    }
  }
  // Damage: odd characters, signs and blanks, a cut record.
  const int damage = d.Chance(30) ? d.Below(8) : 0;
  static const char kOdd[] = " -+x\t9 0";
  for (int i = 0; i < damage && !text.empty(); ++i) {
    // Since C++17 the right side of an assignment is evaluated first, so the character is drawn
    // before its position. Splitting this statement the other way round would change the sequence.
    text[static_cast<std::size_t>(d.Below(static_cast<int>(text.size())))] = kOdd[d.Below(8)];
  }
  if (d.Chance(15) && !text.empty()) text.resize(static_cast<std::size_t>(d.Below(static_cast<int>(text.size()))));
  return text;
}

CodecCase Extract(const std::string& key, Bytes container) {
  return {CodecExport::kSignExtract, key, std::move(container)};
}

CodecCaseGroup ExtractRandom(Draw& d) {
  CodecCaseGroup g{"sign_extract.random", {}};
  for (int i = 0; i < 300; ++i) {
    int index = 0;
    const std::string key = KeyIndexText(d, &index);
    // These bytes are not encrypted by Seal, so whatever they decrypt to is noise. Short inputs of
    // 1 to 24 bytes are favoured to cover containers of less than one block or just a few.
    Bytes c = d.Random(d.Chance(30) ? 1 + d.Below(24) : 1 + d.Below(4200));
    if (d.Chance(10) && c.size() >= 2) c[0] = 'B', c[1] = 'M';
    g.cases.push_back(Extract(key, c));
  }
  return g;
}

CodecCaseGroup ExtractUntagged(const FixedSettings& s, Draw& d) {
  CodecCaseGroup g{"sign_extract.untagged", {}};
  for (int i = 0; i < 160; ++i) {
    const int index = 1 + d.Below(99);
    // Every fourth payload is 1016, 1024 or 1032 bytes long, one block either side of the 1024
    // bytes that ExtractCounted encodes.
    const int length = i % 4 == 0 ? 1016 + 8 * d.Below(3) : 8 + d.Below(2400);
    Bytes payload = d.Chance(50) ? RunCode(d, length / 2) : d.Random(length);
    payload.resize(static_cast<std::size_t>(length), 0);
    Bytes c = Seal(s, index, payload);
    // Adds 0 to 7 bytes after the sealed blocks, never enough to form another whole block.
    for (int extra = d.Below(8); extra > 0; --extra) c.push_back(d.Byte());
    g.cases.push_back(Extract(std::to_string(index), c));
  }
  return g;
}

CodecCaseGroup ExtractTagged(const FixedSettings& s, Draw& d) {
  CodecCaseGroup g{"sign_extract.tagged", {}};
  for (int i = 0; i < 500; ++i) {
    const int index = 1 + d.Below(99);
    const Bytes code = RunCode(d, 1 + d.Below(i % 3 == 0 ? 400 : 40));
    // The count is random bytes, the true length of the run code, any number below 1600, or one
    // from 1000 to 1599, so it often disagrees with the data.
    const int form = d.Below(4);
    const int count = form == 0   ? -1
                      : form == 1 ? static_cast<int>(code.size())
                      : form == 2 ? d.Below(1600)
                                  : 1000 + d.Below(600);
    Bytes p = Tagged(d, code, count);
    if (d.Chance(50)) p.resize(p.size() + static_cast<std::size_t>(d.Below(3000)), 0);
    if (d.Chance(10)) p.resize(static_cast<std::size_t>(32000 + d.Below(823)), 0);
    if (d.Chance(20)) p.push_back(d.Byte());
    g.cases.push_back(Extract(std::to_string(index), Seal(s, index, p)));
  }
  return g;
}

// The network's counted form: N is the zero-run stream's length, the run
// layer literals and repeats with empty runs between, junk after it.
CodecCaseGroup ExtractCounted(const FixedSettings& s, Draw& d) {
  CodecCaseGroup g{"sign_extract.counted", {}};
  for (int i = 0; i < 200; ++i) {
    Bytes stream;
    int zeros = 0;
    const int ink = 2 + d.Below(40);
    for (int b = 0; b < 1024; ++b) {
      const unsigned char v = d.Below(100) < ink ? d.Byte() : 0;
      if (v == 0) ++zeros;
      // Zeros are only counted until a non-zero byte ends the run; the last byte must go on even
      // when zero, or a closing run would be lost.
      if (v == 0 && b < 1023) continue;
      // One pair holds at most 255 zeros, so a run of 300 is written as 00 FF 00 2D.
      for (; zeros > 0; zeros -= zeros > 255 ? 255 : zeros) {
        stream.push_back(0);
        stream.push_back(static_cast<unsigned char>(zeros > 255 ? 255 : zeros));
      }
      if (v != 0) stream.push_back(v);
    }
    if (stream.size() > 1536) continue;
    Bytes code;
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t same = 1;
      while (at + same < stream.size() && same < 127 && stream[at + same] == stream[at]) ++same;
      if (same >= 2 && d.Chance(70)) {
        code.push_back(static_cast<unsigned char>(same));
        code.push_back(stream[at]);
        at += same;
      } else {
        // A literal may also swallow repeated bytes, so the same stream can be coded in many ways.
        // Its length is cut to what remains of the stream.
        std::size_t n = 1 + static_cast<std::size_t>(d.Below(127));
        if (n > stream.size() - at) n = stream.size() - at;
        code.push_back(static_cast<unsigned char>(-static_cast<int>(n)));
        code.insert(code.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
        at += n;
      }
      if (d.Chance(5)) code.push_back(0);
    }
    // In one case out of ten the count is shifted by -1, 0 or 1, so some of those still carry the
    // exact length.
    const int count = static_cast<int>(stream.size()) + (d.Chance(10) ? d.Below(3) - 1 : 0);
    Bytes p = Tagged(d, code, count);
    if (d.Chance(40)) {
      Bytes junk = d.Random(d.Below(40));
      p.insert(p.end(), junk.begin(), junk.end());
    }
    if (d.Chance(10)) p.resize(p.size() - static_cast<std::size_t>(d.Below(8)));
    const int index = 1 + d.Below(99);
    g.cases.push_back(Extract(std::to_string(index), Seal(s, index, p)));
  }
  return g;
}

// The maker's own containers, then each damaged in one place.
CodecCaseGroup KepaAndDamaged(const FixedSettings& s, Draw& d) {
  CodecCaseGroup g{"sign_extract.kepa_damaged", {}};
  for (int i = 0; i < 200; ++i) {
    Bytes made(INKCODEC_KEPA_MAX);
    const int n = TORVA_KEPA_MAKE(made.data(), Strokes(d).c_str());
    if (n <= 0) throw std::runtime_error("TORVA_KEPA_MAKE failed");
    made.resize(static_cast<std::size_t>(n));
    g.cases.push_back(Extract("83", made));
    // Each round adds the intact container and then a damaged one. Damage is done to the plaintext
    // and sealed again under the same key, because a change to the ciphertext would scramble a
    // whole block.
    Bytes p = Unseal(s, 83, made);
    switch (d.Below(5)) {
      // The value XORed in is 1 to 255, never 0, so the byte really changes; the tag in the first
      // four bytes is left alone.
      case 0: p[static_cast<std::size_t>(4 + d.Below(static_cast<int>(p.size()) - 4))] ^= 1 + d.Below(255); break;
      case 1: p[5] = static_cast<unsigned char>(p[5] + 1 + d.Below(3)); break;
      // The tag and count survive the cut. Seal pads again, so 24 bytes cut to 20 return as 24
      // with the last four zeroed.
      case 2: p.resize(static_cast<std::size_t>(6 + d.Below(static_cast<int>(p.size()) - 6))); break;
      case 3: p.back() = d.Byte(); break;
      default: std::memcpy(p.data(), "NULL", 4); break;
    }
    g.cases.push_back(Extract("83", Seal(s, 83, p)));
  }
  return g;
}

CodecCaseGroup ExtractLong(const FixedSettings& s, Draw& d) {
  CodecCaseGroup g{"sign_extract.long", {}};
  const int lengths[] = {32816, 32817, 32822, 32823, 32824, 40000, 16384, 8192, 4097};
  for (int length : lengths) {
    for (int k = 0; k < 3; ++k) {
      Bytes p = k == 0 ? d.Random(length) : Tagged(d, RunCode(d, 20 + d.Below(300)), k == 1 ? 1024 : -1);
      p.resize(static_cast<std::size_t>(length), 0);
      // Seal would round an uneven length up, so the remainder is cut off first and made up with
      // random bytes below: 32823 becomes 32816 sealed bytes plus 7 loose ones.
      Bytes c = length % 8 == 0 ? Seal(s, 83, p) : Seal(s, 83, Bytes(p.begin(), p.end() - length % 8));
      while (static_cast<int>(c.size()) < length) c.push_back(d.Byte());
      g.cases.push_back(Extract("83", c));
    }
  }
  return g;
}

CodecCaseGroup Kepa(Draw& d) {
  CodecCaseGroup g{"kepa_make", {}};
  for (int i = 0; i < 300; ++i) g.cases.push_back({CodecExport::kKepaMake, Strokes(d), {}});
  return g;
}

CodecCaseGroup Zando(const FixedSettings& s, Draw& d) {
  CodecCaseGroup g{"zando_extract", {}};
  for (int i = 0; i < 300; ++i) {
    const int kind = d.Below(6);
    std::string body;
    if (kind <= 2) {
      // Both sizes are multiples of 8, so Seal adds no padding. The second may be 0, which gives
      // an empty text.
      body = OpenSslBase64(Seal(s, 83, d.Random(kind == 0 ? 1024 : 8 * d.Below(300))));
    } else if (kind == 3) {
      body = OpenSslBase64(d.Random(d.Below(3100)));
    } else {
      body = OpenSslBase64(d.Random(d.Below(1100)));
      for (int n = 1 + d.Below(4); n > 0 && !body.empty(); --n) {
        static const char kOdd[] = " \n=*A-\t_";
        // One draw after the other: the order of a call's arguments varies.
        const std::size_t at = static_cast<std::size_t>(d.Below(static_cast<int>(body.size())));
        // Inserting shifts the characters behind it out of their groups of four, so even the valid
        // digit "A" does damage.
        body.insert(at, 1, kOdd[d.Below(8)]);
      }
    }
    g.cases.push_back({CodecExport::kZandoExtract, body, {}});
  }
  return g;
}

CodecCaseGroup Pryne(Draw& d) {
  CodecCaseGroup g{"pryne_make", {}};
  for (int i = 0; i < 40; ++i) {
    const int sizes[] = {0, 61, 62, 63, 600, 1085, 1086, 1087, 2048, 2049, 5000};
    const int size = i < 11 ? sizes[i] : d.Below(2200);
    // The exports take turns, so each listed size reaches only one of them: 62 goes to kPryneMake
    // and 63 to kPryneMake2.
    const CodecExport call = i % 2 == 0 ? CodecExport::kPryneMake : CodecExport::kPryneMake2;
    g.cases.push_back({call, "", d.Random(size)});
  }
  g.cases.push_back({CodecExport::kPryneMake, "", {}, true});
  g.cases.push_back({CodecExport::kPryneMake2, "", {}, true});
  return g;
}

}  // namespace

std::string OpenSslBase64(const Bytes& data) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 10 input bytes need 16
  // characters plus 1. Its return value leaves the NUL out, and the resize below drops it.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<CodecCaseGroup> CodecCaseGroups(const FixedSettings& settings) {
  Draw d(0xC0DEC5EEDull);
  std::vector<CodecCaseGroup> groups;
  groups.push_back(ExtractRandom(d));
  groups.push_back(ExtractUntagged(settings, d));
  groups.push_back(ExtractTagged(settings, d));
  groups.push_back(ExtractCounted(settings, d));
  groups.push_back(KepaAndDamaged(settings, d));
  groups.push_back(ExtractLong(settings, d));
  groups.push_back(Kepa(d));
  groups.push_back(Zando(settings, d));
  groups.push_back(Pryne(d));
  return groups;
}

CodecOutcome CallCodec(const CodecCase& c) {
  CodecOutcome o;
  switch (c.call) {
    case CodecExport::kSignExtract:
      // The 8 bytes beyond the nominal size keep the fill value unless the call writes too far, so
      // an overrun shows in the output.
      o.output.assign(INKCODEC_BMP_SIZE + 8, kFill);
      o.result = TORVA_SIGN_EXTRACT(c.text.c_str(), c.bytes.data(), static_cast<int>(c.bytes.size()),
                                    o.output.data());
      break;
    case CodecExport::kZandoExtract:
      o.output.assign(INKCODEC_BMP_SIZE + 8, kFill);
      o.result = TORVA_ZANDO_EXTRACT(o.output.data(), c.text.c_str());
      break;
    case CodecExport::kKepaMake:
      o.output.assign(INKCODEC_KEPA_MAX + 8, kFill);
      o.result = TORVA_KEPA_MAKE(o.output.data(), c.text.c_str());
      break;
    case CodecExport::kPryneMake: {
      const char* text = TORVA_PRYNE_MAKE();
      o.result = text != nullptr;
      // The text is copied with its NUL, so the outcome does not depend on the library's own
      // storage. A null return leaves the output empty.
      if (text != nullptr) o.output.assign(text, text + std::strlen(text) + 1);
      break;
    }
    case CodecExport::kPryneMake2:
      o.output.assign(INKCODEC_ZAND_TEXT_SIZE + 8, kFill);
      o.result = TORVA_PRYNE_MAKE2(nullptr, reinterpret_cast<char*>(o.output.data()));
      break;
  }
  return o;
}

// The two exports named here get no image through their arguments, so the bitmap has to be put in
// place before the call. CallCodec on its own would run them on whatever bitmap was there already.
CodecOutcome RunCodecCase(const FixedSettings& settings, const CodecCase& c) {
  if (c.call == CodecExport::kPryneMake || c.call == CodecExport::kPryneMake2) {
    settings.PutSignBitmap(c.bytes, c.no_file);
  }
  return CallCodec(c);
}

}  // namespace inkcodec_test
