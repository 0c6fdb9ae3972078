/*
 * Formats the numbers, times and scales of the charts and builds their SVG as text. The scale
 * functions choose round limits and steps first, the caller places its values with them, and Svg
 * appends one element per call to a single string. Elements are painted in the order of the calls,
 * so what is drawn later covers what came before. The constructor opens the svg element and Finish
 * closes it, so the markup is complete only in what Finish returns.
 */
#include "report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report_model.h"

namespace authlink_trace {
namespace {

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string At(double value) { return Fixed(value, 1); }

constexpr std::int64_t kSecondMs = 1000, kMinuteMs = 60 * kSecondMs, kHourMs = 60 * kMinuteMs,
                       kDayMs = 24 * kHourMs;

}  // namespace

// Each character is replaced once, so the "&" of an added entity is left alone. A second call
// would escape it again: "<" becomes "&lt;", then "&amp;lt;".
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The decimals are chosen before rounding, so 9.996 is printed as 10.00, not 10.0.
std::string MsText(double ms) {
  if (ms < 1) return Fixed(ms, 3);
  if (ms < 10) return Fixed(ms, 2);
  if (ms < 100) return Fixed(ms, 1);
  return Fixed(ms, 0);
}

// 100.0 makes the division a floating one: 1 of 3 gives 33.3 %. A whole of 0 gives a dash instead
// of a division by zero.
std::string PercentText(int part, int whole) {
  return whole == 0 ? "-" : Fixed(100.0 * part / whole, 1) + " %";
}

std::string UtcText(std::int64_t utc_ms, bool date, bool seconds, bool millis) {
  // Civil date from days since 1970 (the reader's inverse).
  const std::int64_t days = StepStart(utc_ms, kDayMs) / kDayMs;
  // Between 0 and 86399999 for times before 1970 too, as days was rounded down: -1 gives day -1
  // and 23:59:59.999.
  const std::int64_t of_day = utc_ms - days * kDayMs;
  // Days are counted from 1 March of year 0, so that a leap day ends its year, and split into eras
  // of 400 years, which all have 146097 days. Day 0 gives era 4 and day 135080 within it.
  const std::int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0. Day 0 goes on as year 369 of the era, day 306 of that year and
  // month 10, which is 1 January; January and February belong to the next calendar year, hence
  // 1600 + 369 + 1 = 1970.
  const std::int64_t mp = (5 * doy + 2) / 153, day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9, year = yoe + era * 400 + (month <= 2);
  char text[64];
  std::string out;
  if (date) {
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    out += text;
  }
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(of_day / kHourMs),
                static_cast<long long>(of_day / kMinuteMs % 60));
  out += text;
  if (seconds) {
    std::snprintf(text, sizeof text, ":%02lld", static_cast<long long>(of_day / kSecondMs % 60));
    out += text;
  }
  if (millis) {
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(of_day % kSecondMs));
    out += text;
  }
  return out;
}

std::string DurationText(std::int64_t ms) {
  // Whole units as such (the chart intervals are round), the rest with decimals.
  if (ms < kSecondMs) return std::to_string(ms) + " ms";
  if (ms < kMinuteMs) {
    return (ms % kSecondMs == 0 ? std::to_string(ms / kSecondMs) : Fixed(ms / 1000.0, 2)) + " s";
  }
  if (ms < kHourMs) {
    return (ms % kMinuteMs == 0 ? std::to_string(ms / kMinuteMs) : Fixed(ms / 60000.0, 1)) + " min";
  }
  // Seconds are dropped from here on: 1 h 2 min 5 s reads "1 h 2 min".
  if (ms < kDayMs) {
    const std::int64_t minutes = ms / kMinuteMs % 60;
    return std::to_string(ms / kHourMs) + " h" +
           (minutes == 0 ? "" : " " + std::to_string(minutes) + " min");
  }
  if (ms % kDayMs == 0) return std::to_string(ms / kDayMs) + (ms == kDayMs ? " day" : " days");
  return Fixed(ms / static_cast<double>(kDayMs), 1) + " days";
}

// Linear in the exponent: on a scale from 1 to 1000 drawn from 0 to 300, 10 lies at 100. Values
// below the scale, 0 included, are drawn at from; those above it are not held back. from may be
// larger than to, as on an axis that grows upwards.
double LogScale::At(double value, double from, double to) const {
  const double decade = std::log10(std::max(value, std::pow(10.0, low)));
  return from + (to - from) * (decade - low) / (high - low);
}

// 0.5 and 250 give -1 and 3, so 0.1 to 1000. Two equal powers of ten would give an empty range and
// a division by zero in At, so high is kept above low.
LogScale LogScaleFor(double smallest, double largest) {
  LogScale scale;
  scale.low = static_cast<int>(std::floor(std::log10(std::max(smallest, 0.001))));
  scale.high = static_cast<int>(std::ceil(std::log10(std::max(largest, 0.001))));
  if (scale.high <= scale.low) scale.high = scale.low + 1;
  return scale;
}

std::string DecadeText(int decade) {
  return decade >= 0 ? Fixed(std::pow(10.0, decade), 0) : Fixed(std::pow(10.0, decade), -decade);
}

// Looks for the smallest step that needs no more than five: 37 wants 7.4, passes 1, 2 and 5, takes
// 10 and ends at 40. Up to 5 the initial step of 1 stands, and 0 still gets an axis up to 1.
CountScale CountScaleFor(int largest) {
  const double wanted = std::max(largest, 1) / 5.0;
  CountScale scale;
  for (double power = 1; scale.step < wanted; power *= 10) {
    for (const double step : {1.0, 2.0, 5.0}) {
      scale.step = step * power;
      if (scale.step >= wanted) break;
    }
  }
  scale.top = std::ceil(std::max(largest, 1) / scale.step) * scale.step;
  return scale;
}

std::vector<TimeTick> TimeTicks(std::int64_t from_ms, std::int64_t to_ms, int most) {
  const std::int64_t step = TimeStepFor(to_ms - from_ms, most);
  const bool date = to_ms - from_ms >= kDayMs;
  const bool seconds = step < kMinuteMs;
  std::vector<TimeTick> ticks;
  for (std::int64_t at = StepStart(from_ms, step); at <= to_ms; at += step) {
    // The aligned start can lie before the range: from 06:00:30 in steps of 10 min the first tick
    // is 06:10.
    if (at < from_ms) continue;
    // Steps of a day or more are labelled with month and day alone, characters 5 to 9 of the full
    // date.
    ticks.push_back({at, step >= kDayMs ? UtcText(at, true, false, false).substr(5, 5)
                                        : UtcText(at, date, seconds, step < kSecondMs)});
  }
  return ticks;
}

// The id links the image to its title, so it must be unique in the page; it is written unescaped.
Svg::Svg(const std::string& id, const std::string& title, int width, int height) {
  out_ = "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\" role=\"img\" aria-labelledby=\"" + id +
         "-title\">"
         "<title id=\"" +
         id + "-title\">" + Escaped(title) + "</title>\n";
}

void Svg::Line(double x1, double y1, double x2, double y2, const char* css_class) {
  out_ += "<line class=\"" + std::string(css_class) + "\" x1=\"" + At(x1) + "\" y1=\"" + At(y1) +
          "\" x2=\"" + At(x2) + "\" y2=\"" + At(y2) + "\"/>\n";
}

// Sides are at least 1 unit, so a tiny value stays visible; a bar of height 0 would show as well,
// so callers must leave it out.
void Svg::Bar(double x, double y, double width, double height, const std::string& css_class,
              const std::string& tip) {
  out_ += "<rect class=\"mark " + css_class + "\" x=\"" + At(x) + "\" y=\"" + At(y) +
          "\" width=\"" + At(std::max(width, 1.0)) + "\" height=\"" + At(std::max(height, 1.0)) +
          "\"><title>" + Escaped(tip) + "</title></rect>\n";
}

void Svg::Dot(double x, double y, const std::string& css_class) {
  out_ += "<circle class=\"mark " + css_class + "\" cx=\"" + At(x) + "\" cy=\"" + At(y) +
          "\" r=\"3\"/>\n";
}

void Svg::Label(double x, double y, const std::string& text, const char* css_class,
                const char* anchor) {
  out_ += "<text class=\"" + std::string(css_class) + "\" x=\"" + At(x) + "\" y=\"" + At(y) +
          "\" text-anchor=\"" + anchor + "\">" + Escaped(text) + "</text>\n";
}

// Moved first and then turned, so the text is centred on (x, y) and reads upwards; with x and y
// attributes the rotation would swing it round the origin.
void Svg::VerticalLabel(double x, double y, const std::string& text) {
  out_ += "<text class=\"axis-title\" transform=\"translate(" + At(x) + " " + At(y) +
          ") rotate(-90)\" text-anchor=\"middle\">" + Escaped(text) + "</text>\n";
}

std::string Svg::Finish() { return out_ + "</svg>"; }

}  // namespace authlink_trace
