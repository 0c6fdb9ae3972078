// Requests and replies shared by the builder tests and the end-to-end
// reversal tests, each with its pieces at positions chosen by hand.
#ifndef TESTS_REVERSAL_REVERSAL_MESSAGES_H
#define TESTS_REVERSAL_REVERSAL_MESSAGES_H

#include <string>

#include "tests/reversal/reversal_buffers.h"

namespace authlink_test {

// ---- kind 1, even port: first FS at 19 (p = 20) ------------------------------
const std::string kEvenHead = "0123456789ABCDE";
const std::string kEvenBody = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

inline std::string EvenRequest(const std::string& code, const std::string& head = kEvenHead,
                               const std::string& body = kEvenBody) {
  return "2" + kStx + code + head + kFs + body + kEtx + "xy";
}

// Status 'O' at 14, R = "123456" at 15..20, then fields 1 to 18.
inline std::string EvenReply(const std::string& field6 = "FIELD-6!",
                             const std::string& field18 = "EIGHTEEN",
                             const std::string& status = "O") {
  std::string reply = "HDR0123456789A" + status + "123456" + kFs + "f2" + kFs + "f3" + kFs +
                      "f4" + kFs + "f5" + kFs + field6 + kFs;
  for (int k = 7; k <= 17; ++k) reply += "f" + std::to_string(k) + kFs;
  return reply + field18 + kFs + kEtx + "cc";
}

// SA reversal of EvenRequest("SA") and EvenReply(): 87 bytes, ETX at 84.
inline std::string EvenSaReversal() {
  return EvenPortFrame("SC" + kEvenHead + kFs + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" +
                       "FIELD-6!" + "123456" + "MNOPQRSTUVWX" + kEtx);
}

// ---- kind 1, odd port: byte 1 'K', first FS at 29 (p = 30) -------------------
const std::string kOddHead = "HEAD-OF-THE-ODD-REQUEST-1";
// Positions from p: 0-25 a-z, 26-51 A-Z, 52-61 0-9, 62-80 punctuation.
const std::string kOddBody =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>?";

inline std::string OddRequest(const std::string& code, const std::string& filler = "") {
  return "2K" + code + kOddHead + kFs + kOddBody + filler + kEtx + kCr;
}

// Status at 27, R = "654321" at 28..33, reply[70..81] = "0123456789AB",
// reply[147..158] = "TWELVEBYTES!"; 161 bytes with ETX CR.
inline std::string OddReply(const std::string& status = "O") {
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZ_" + status + "654321" + std::string(36, '.') +
         "0123456789AB" + std::string(65, '-') + "TWELVEBYTES!" + kEtx + kCr;
}

// CA reversal of OddRequest("CA") and OddReply(): 110 bytes.
inline std::string OddCaReversal() {
  return "2KCC" + kOddHead + kFs + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" + "01234567" +
         "654321" + "MNOPQRSTUVWXYZ012345" + "      " + kEtx + kCr;
}

// ---- kind 2 ---------------------------------------------------------------------
const std::string kK2Carried8 = Letters('A', 101);       // request 8..108
const std::string kK2Carried109 = std::string(20, 'm');  // request 109..128
const std::string kK2Dropped = std::string(74, 'x');     // request 129..202
const std::string kK2Carried207 = std::string(20, 't');  // request 207..226

inline std::string TwoBytes(int n) {
  return std::string(1, static_cast<char>(n >> 8)) + static_cast<char>(n & 0xFF);
}

inline std::string Kind2Request(const std::string& code, const std::string& block) {
  return "2" "0250" "Q" + code + kK2Carried8 + kK2Carried109 + kK2Dropped + "WXYZ" +
         kK2Carried207 + TwoBytes(static_cast<int>(block.size())) + block + kFs + kEtx + kCr;
}

// Status at 31, "246802" at 32..37, "EIGHTBYT" at 74..81, "SIXSIX" at 185..190.
inline std::string Kind2Reply(const std::string& status = "O") {
  return std::string(31, 'h') + status + "246802" + std::string(36, '.') + "EIGHTBYT" +
         std::string(103, '-') + "SIXSIX" + kEtx + kCr;
}

inline std::string Kind2Reversal(const std::string& digits, const std::string& block) {
  return "2" + digits + "Q" + "NC" + kK2Carried8 + "EIGHTBYT" + "246802" + kK2Carried109 +
         "SIXSIX" + "WXYZ" + kK2Carried207 + TwoBytes(static_cast<int>(block.size())) + block +
         kFs + kEtx + kCr;
}

// ---- kind 3 ---------------------------------------------------------------------
const std::string kK3Carried15 = Letters('E', 61);  // request 15..75

struct Elements {
  unsigned char bcd[5];
  std::string data[5];
};

inline std::string Kind3Request(const std::string& type, const Elements& e) {
  std::string request = "2" + kStx + "D" "9999" "ABCD" + type + kK3Carried15 + "WXYZ";
  for (int i = 0; i < 5; ++i) {
    request += static_cast<char>(e.bcd[i]);
    request += e.data[i];
    if (i == 3) request += "GROUP-1!";
  }
  return request + "01234567" + "five5" + kEtx + "L";
}

// Length digits at 1..4, "00" at 42..43, reply[43..48] = "012345", field 5
// between the 4th and 5th FS.
inline std::string Kind3Reply(const std::string& field5, const std::string& digits = "0070") {
  return "0" + digits + std::string(37, '.') + "00" + "12345" + kFs + "a" + kFs + "b" + kFs +
         "c" + kFs + field5 + kFs + kEtx;
}

// The frame from '2' through ETX and its LRC: the XOR after STX, bit 0x20 set.
inline std::string WithLrc(const std::string& through_etx) {
  unsigned char lrc = 0;
  for (std::size_t i = 2; i < through_etx.size(); ++i) {
    lrc ^= static_cast<unsigned char>(through_etx[i]);
  }
  return through_etx + static_cast<char>(lrc | 0x20);
}

const Elements kMainElements{{0x12, 0x00, 0x99, 0x03, 0x02},
                             {"element-one!", "", std::string(99, '3'), "444", "55"}};

// Its reversal for Kind3Reply("FIELD5"): r = 6, k1 = 12, k2 = 0, so X = 18,
// 122 bytes, length digits 114.
inline std::string MainKind3Reversal() {
  return WithLrc("2" + kStx + "D" "0114" "ABCD" "0400" + kK3Carried15 + "012345" + "FIELD5" +
                 kFs + "WXYZ" + "\x12" "element-one!" + std::string(1, '\0') + "\x03" + "five5" +
                 "23" + std::string(1, '\0') + "0510" + kEtx);
}

}  // namespace authlink_test

#endif
