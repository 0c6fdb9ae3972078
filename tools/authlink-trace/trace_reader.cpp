/*
 * Reads one trace line into a TraceEntry, or refuses it. ReadTraceLine has Parser build a tree of
 * Value nodes from the whole line, then fetches the known fields by name through Field, Integer,
 * Name and Step, which check type and range. Any failure returns false up the whole chain without
 * a reason, and the entry may then be partly filled. ReadUtcTime also stands alone and uses only
 * the digit and calendar helpers.
 */
#include "trace_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace authlink_trace {

// The position is the step number: Step looks up kStepNames[step] and stores the value at the same
// index of ms. "total" must stay last, where kTotalStep points.
const char* const kStepNames[kStepCount] = {"connect", "key_exchange", "request", "reply",
                                            "ack_eot", "reversal",     "total"};
const char* const kOutcomeNames[kOutcomeCount] = {"COMPLETED", "REFUSED",  "NOT_CONNECTED",
                                                  "NOT_SENT",  "NO_REPLY", "UNACKNOWLEDGED",
                                                  "NONE"};
const char* const kReversalNames[kReversalCount] = {"NONE", "DELIVERED", "PENDING", "LOST",
                                                    "EMPTY"};

namespace {

// The C library's classes, whatever the char's sign; JSON's blanks are its own four.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- a strict JSON reader ---------------------------------------------------------

struct Value {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  double number = 0;
  bool integral = false;  // written without fraction or exponent
  std::string text;
  std::map<std::string, Value> members;
  std::vector<Value> items;
};

// A recursive-descent reader with a single position, at_, that only moves forward. Each method
// consumes what it recognizes and returns false at the first error, after which the parser is of
// no further use. It keeps a reference to the text, so the text must outlive it; the Value tree
// holds its own copies.
class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool Document(Value* value) {
    if (!Element(value, 0)) return false;
    // Anything left after the one element makes the line malformed, such as a second object.
    return at_ == text_.size();
  }

 private:
  // Bounds the recursion, so a line of many opening brackets cannot exhaust the stack. The root is
  // at depth 0 and an element at depth 17 is refused.
  static constexpr int kDeepest = 16;

  void Blanks() {
    while (at_ < text_.size() && IsJsonBlank(text_[at_])) ++at_;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    // Matches only a prefix: "nullx" passes here and fails afterwards, when the caller finds x
    // where a comma, a bracket or the end must be.
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool Digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    return at_ > start;
  }

  bool Element(Value* value, int depth) {
    Blanks();
    if (!Item(value, depth)) return false;
    Blanks();
    return true;
  }

  bool Item(Value* value, int depth) {
    // The bounds check protects the read of text_[at_] and also the compare in Word, which would
    // throw for a position past the end.
    if (at_ >= text_.size() || depth > kDeepest) return false;
    const char c = text_[at_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value->type = Value::kString;
      return String(&value->text);
    }
    if (Word("null")) return true;
    if (Word("true") || Word("false")) {
      value->type = Value::kBool;
      return true;
    }
    // Whatever is left must be a number; any other character fails there at the first digit.
    return Number(value);
  }

  bool Object(Value* value, int depth) {
    value->type = Value::kObject;
    ++at_;
    Blanks();
    // The empty object is handled before the loop. After a comma the loop insists on another name,
    // so {"a":1,} is refused.
    if (Take('}')) return true;
    do {
      Blanks();
      std::string name;
      if (!String(&name)) return false;
      Blanks();
      if (!Take(':')) return false;
      Value member;
      if (!Element(&member, depth + 1)) return false;
      // emplace does not overwrite, and its second result is false when the name is already there.
      if (!value->members.emplace(name, std::move(member)).second) return false;  // twice
    } while (Take(','));
    return Take('}');
  }

  bool Array(Value* value, int depth) {
    value->type = Value::kArray;
    ++at_;
    Blanks();
    if (Take(']')) return true;
    do {
      // The element is created in place and then filled. A trailing comma, as in [1,], fails
      // because Item finds no value at the bracket.
      value->items.emplace_back();
      if (!Element(&value->items.back(), depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool Number(Value* value) {
    const std::size_t start = at_;
    Take('-');
    // For "01" the number ends after the 0, and the caller then fails on the 1.
    if (Take('0')) {
      // no further digit may follow a leading zero
    } else if (!Digits()) {
      return false;
    }
    // Integral is about the spelling, not the value: 1000 is integral, while 1e3 and 1000.0 are
    // not, and Integer refuses both.
    value->integral = true;
    if (Take('.')) {
      if (!Digits()) return false;
      value->integral = false;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
      value->integral = false;
    }
    value->type = Value::kNumber;
    value->number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    // Correct spelling is not enough: 1e999 overflows to infinity and is refused here.
    return std::isfinite(value->number);
  }

  // Writes a code point as one to four bytes, the first marking the length and each later one
  // carrying six bits. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void PutUtf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | code >> 6);
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | code >> 12);
      *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | code >> 18);
      *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Hex4(unsigned* code) {
    if (at_ + 4 > text_.size()) return false;
    const std::string digits = text_.substr(at_, 4);
    // Needed because strtoul alone would accept blanks, a sign or fewer than four digits.
    if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) return false;
    *code = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16));
    at_ += 4;
    return true;
  }

  bool Escape(std::string* out) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    // The two strings run in parallel: the letter's position in kPlain picks the character it
    // stands for in kMeant. Both must be changed together.
    static const std::string kPlain = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
    const std::size_t plain = kPlain.find(c);
    if (plain != std::string::npos) {
      *out += kMeant[plain];
      return true;
    }
    unsigned code = 0;
    if (c != 'u' || !Hex4(&code)) return false;
    if (code >= 0xDC00 && code < 0xE000) return false;  // a lone low surrogate
    if (code >= 0xD800 && code < 0xDC00) {
      unsigned low = 0;
      // A high surrogate counts only with a low one directly after it.
      if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    PutUtf8(code, out);
    return true;
  }

  // Appends to *out without clearing it, so callers pass an empty string. Running out of text
  // before the closing quote is a failure.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      // Unsigned, so that bytes from 0x80 up are not mistaken for the control characters refused
      // below.
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else {
        *out += static_cast<char>(c);
      }
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// ---- the fields --------------------------------------------------------------------

const Value* Field(const Value& object, const char* name, Value::Type type) {
  const auto found = object.members.find(name);
  if (found == object.members.end() || found->second.type != type) return nullptr;
  return &found->second;
}

bool Integer(const Value& object, const char* name, long long* out) {
  const Value* value = Field(object, name, Value::kNumber);
  // The range is checked on the double, before the conversion, and runs from -2147483647 to
  // 2147483647.
  if (value == nullptr || !value->integral || std::fabs(value->number) > 2147483647.0) {
    return false;
  }
  *out = static_cast<long long>(value->number);
  return true;
}

template <std::size_t N>
bool Name(const Value& object, const char* name, const char* const (&names)[N],
          std::string* out) {
  const Value* value = Field(object, name, Value::kString);
  if (value == nullptr ||
      std::find(std::begin(names), std::end(names), value->text) == std::end(names)) {
    return false;
  }
  *out = value->text;
  return true;
}

// Milliseconds: a number from 0 up, or null (not for the total).
bool Step(const Value& ms, int step, double* out) {
  const auto found = ms.members.find(kStepNames[step]);
  // An absent step is an error, unlike a null one, which becomes -1. Real times are never
  // negative, so the two cannot be confused.
  if (found == ms.members.end()) return false;
  if (found->second.type == Value::kNull && step != kTotalStep) {
    *out = -1;
    return true;
  }
  if (found->second.type != Value::kNumber || found->second.number < 0) return false;
  *out = found->second.number;
  return true;
}

// Counts days from the start of 1970 in the Gregorian calendar. Years are taken to begin in March,
// which puts a leap day at the very end, and are grouped in eras of 400 years with 146097 days
// each. For year 1970, month 1, day 1: the year becomes 1969, era 4, year_of_era 369, day_of_year
// 306, day_of_era 135080, and 584388 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  // Division rounds toward zero, so the 399 is needed to round down for a negative year, which
  // January and February of year 0 give.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

bool LeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Two or four digits at text[at..], or -1.
int DigitsAt(const std::string& text, std::size_t at, int count) {
  // The length is checked here, so ReadUtcTime may ask for positions beyond a short text and
  // simply gets -1.
  if (at + count > text.size()) return -1;
  const std::string digits = text.substr(at, static_cast<std::size_t>(count));
  if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return -1;
  return std::atoi(digits.c_str());
}

}  // namespace

bool ReadUtcTime(const std::string& text, std::int64_t* utc_ms) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
  // The size test stands before text[4] and text[7], so these are read only when they exist.
  if (year < 0 || month < 1 || month > 12 || day < 1 || text.size() < 10 || text[4] != '-' ||
      text[7] != '-') {
    return false;
  }
  // Relies on the month check above for the index.
  if (day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) return false;
  int hour = 0, minute = 0, second = 0;
  double fraction = 0;
  std::size_t at = 10;
  if (at < text.size() && text[at] == 'T') {
    hour = DigitsAt(text, 11, 2);
    minute = DigitsAt(text, 14, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || text.size() < 16 || text[13] != ':') {
      return false;
    }
    // From here at marks the first character not yet accepted. Seconds are looked for only after
    // minutes, and a fraction only after seconds.
    at = 16;
    if (at < text.size() && text[at] == ':') {
      second = DigitsAt(text, 17, 2);
      if (second < 0 || second > 59) return false;
      at = 19;
      if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && IsDigit(text[at])) ++at;
        if (at == first) return false;
        fraction = std::strtod(("0." + text.substr(first, at - first)).c_str(), nullptr);
      }
    }
  }
  if (at < text.size() && text[at] == 'Z') ++at;
  // Refuses any remainder, such as an offset like +01:00.
  if (at != text.size()) return false;
  *utc_ms = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000LL +
            second * 1000LL + static_cast<std::int64_t>(fraction * 1000);
  return true;
}

bool ReadTraceLine(const std::string& line, TraceEntry* entry) {
  Value root;
  if (!Parser(line).Document(&root) || root.type != Value::kObject) return false;
  const Value* time = Field(root, "time", Value::kString);
  const Value* event = Field(root, "event", Value::kString);
  const Value* ms = Field(root, "ms", Value::kObject);
  const Value* version = Field(root, "library_version", Value::kString);
  // 24 characters is the length of YYYY-MM-DDThh:mm:ss.fffZ, so the shorter forms that ReadUtcTime
  // accepts for --since are refused in a trace line.
  if (time == nullptr || time->text.size() != 24 || !ReadUtcTime(time->text, &entry->utc_ms) ||
      event == nullptr || ms == nullptr || version == nullptr) {
    return false;
  }
  if (event->text != "request" && event->text != "journal-delivery") return false;
  entry->time = time->text;
  entry->journal_delivery = event->text == "journal-delivery";
  entry->library_version = version->text;
  // Looked up directly and not through Field, because both a string and null are allowed here and
  // Field takes a single type.
  const auto server = root.members.find("server");
  if (server == root.members.end()) return false;
  if (server->second.type == Value::kString) {
    entry->server = server->second.text;
  } else if (server->second.type == Value::kNull) {
    entry->server = "-";
  } else {
    return false;
  }
  for (int step = 0; step < kStepCount; ++step) {
    if (!Step(*ms, step, &entry->ms[step])) return false;
  }
  // The chain stops at the first field that fails. Members of root that nobody asks for have no
  // effect on the result.
  return Integer(root, "kind", &entry->kind) && Integer(root, "kind_sent", &entry->kind_sent) &&
         Integer(root, "message_length", &entry->message_length) &&
         Integer(root, "result", &entry->result) &&
         Name(root, "outcome", kOutcomeNames, &entry->outcome) &&
         Integer(root, "error_code", &entry->error_code) &&
         Name(root, "reversal", kReversalNames, &entry->reversal) &&
         Integer(root, "connect_attempts", &entry->connect_attempts) &&
         Integer(root, "bytes_sent", &entry->bytes_sent) &&
         Integer(root, "bytes_received", &entry->bytes_received);
}

}  // namespace authlink_trace
