/*
 * Checks a Base64 encoder that returns the number of characters written and a decoder that returns
 * a byte count, or -1 for text it refuses. The encoder adds no terminator while the decoder is
 * given no text length, so a round trip has to supply the zero byte itself. Marker bytes placed in
 * and behind the output buffers show what a call wrote. Decoding rules sit in one table that a
 * single loop runs through.
 */
#include "inkcodec/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// RFC 4648, section 10.
const std::pair<const char*, const char*> kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsBothWays) {
  for (const auto& v : kRfcVectors) {
    const std::string data = v.first;
    // The longest encoded vector has 8 characters, so out[n] stays inside the buffer and still
    // holds the marker unless the encoder wrote past its result.
    char out[16];
    std::memset(out, '#', sizeof out);
    int n = inkcodec::Base64Encode(reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()), out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), v.second);
    EXPECT_EQ(out[n], '#') << "no terminator is written";

    unsigned char back[16];
    EXPECT_EQ(inkcodec::Base64Decode(v.second, back, sizeof back), static_cast<int>(data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), data.size()), data);
  }
}

TEST(Base64, EncodeOfAllByteValuesDecodesBack) {
  std::vector<unsigned char> data(256);
  for (int i = 0; i < 256; ++i) data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  // The zero fill ends the text for the decoder, because the encoder writes no terminator.
  std::vector<char> text(400, '\0');
  int n = inkcodec::Base64Encode(data.data(), 256, text.data());
  // 256 bytes are 85 full groups and one byte over, so 86 groups of 4 characters.
  ASSERT_EQ(n, 344);
  // The last group carries one byte and two pads, and decoding such a pair needs one byte of
  // capacity beyond the result, so exactly 256 would be refused.
  std::vector<unsigned char> back(260);
  EXPECT_EQ(inkcodec::Base64Decode(text.data(), back.data(), 260), 256);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
}

TEST(Base64, EncodeLimits) {
  // One byte more than the limit, so the over-long call below still points at real data.
  std::vector<unsigned char> data(inkcodec::kBase64MaxInput + 1, 0x41);
  std::vector<char> out(inkcodec::kBase64MaxOutput + 8, '#');
  EXPECT_EQ(inkcodec::Base64Encode(data.data(), inkcodec::kBase64MaxInput, out.data()),
            inkcodec::kBase64MaxOutput);
  // The successful call overwrote the markers; they must be back before the refused calls can be
  // shown to leave the first character alone.
  std::fill(out.begin(), out.end(), '#');
  EXPECT_EQ(inkcodec::Base64Encode(data.data(), inkcodec::kBase64MaxInput + 1, out.data()), -1);
  EXPECT_EQ(inkcodec::Base64Encode(data.data(), -1, out.data()), -1);
  EXPECT_EQ(out[0], '#');
}

// Every acceptance and rejection rule; capacity 16 unless given.
struct DecodeCase {
  const char* text;
  int capacity;
  int want;  // bytes, or -1
  const char* why;
};
const DecodeCase kDecodeCases[] = {
    {"QUJD", 16, 3, "complete group"},
    {"QUI=", 16, 2, "one pad"},
    {"QQ==", 16, 1, "two pads"},
    {" Q U\tJ\nD\r\v\f", 16, 3, "white space between characters"},
    {"QQ= =", 16, 1, "white space between the pads"},
    {"QUI= \n", 16, 2, "white space after the padding"},
    {"QQ==\t ", 16, 1, "white space after two pads"},
    {"", 16, 0, "empty text"},
    {" \t\r\n", 16, 0, "white space only"},
    {"QUJDQUJD", 16, 6, "two groups"},
    {"QQ=", 16, -1, "single = where two are needed"},
    {"QQ= x", 16, -1, "other character instead of the second ="},
    {"QR==", 16, -1, "unused bits of the last character not zero"},
    {"QUJ=", 16, -1, "unused bits (one pad) not zero"},
    {"QUJ", 16, -1, "incomplete group without padding"},
    {"QUJDQQ", 16, -1, "incomplete group after a complete one"},
    {"Q", 16, -1, "one character"},
    {"=", 16, -1, "= at the start"},
    {"QUJD====", 16, -1, "= at the start of a group"},
    {"Q===", 16, -1, "= after the first character"},
    {"QQ==QUJD", 16, -1, "data after the padding"},
    {"QUI=Q", 16, -1, "data after one pad"},
    {"QUI==", 16, -1, "a third = (after a complete pad)"},
    {"QU*D", 16, -1, "character outside the alphabet"},
    {"QUJD-", 16, -1, "url-safe alphabet is not accepted"},
    {"QUI=.", 16, -1, "non-space after the padding"},
    // Capacity: states 1 and 2 write one byte ahead.
    {"QQ==", 1, -1, "pair with == at capacity 1"},
    {"QQ==", 2, 1, "pair with == at capacity 2"},
    {"QUJD", 2, -1, "complete group at capacity 2"},
    {"QUJD", 3, 3, "complete group at capacity 3"},
    {"QUI=", 2, -1, "one pad at capacity 2"},
    {"QUI=", 3, 2, "one pad at capacity 3"},
    {"QUJDQQ==", 4, -1, "second group's pair at capacity 4"},
    {"QUJDQQ==", 5, 4, "second group's pair at capacity 5"},
    {"Q", 0, -1, "capacity 0"},
    {"", 0, 0, "empty text at capacity 0"},
};

TEST(Base64, DecodeRulesTable) {
  for (const DecodeCase& c : kDecodeCases) {
    // Four guard bytes follow the stated capacity, which also gives the capacity 0 cases a real
    // buffer.
    std::vector<unsigned char> out(static_cast<std::size_t>(c.capacity) + 4, 0xEE);
    EXPECT_EQ(inkcodec::Base64Decode(c.text, out.data(), c.capacity), c.want) << c.why;
    // The check starts at the capacity and not at the result length, since the decoder may write a
    // byte ahead of its result within the capacity.
    for (std::size_t i = static_cast<std::size_t>(c.capacity); i < out.size(); ++i) {
      EXPECT_EQ(out[i], 0xEE) << c.why << ": wrote at " << i;
    }
  }
}

}  // namespace
