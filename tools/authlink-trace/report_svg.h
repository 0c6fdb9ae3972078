// The pieces the report's charts are drawn with: escaped text, number and
// time labels, the scales and one SVG element built up mark by mark.
#ifndef TOOLS_AUTHLINK_TRACE_REPORT_SVG_H
#define TOOLS_AUTHLINK_TRACE_REPORT_SVG_H

#include <cstdint>
#include <string>
#include <vector>

namespace authlink_trace {

// Text for HTML, in an element or an attribute.
std::string Escaped(const std::string& text);
// Milliseconds with as many decimals as their size needs: 0.012, 1.25, 250, 2500.
std::string MsText(double ms);
std::string PercentText(int part, int whole);
// "2026-12-24 06:00:45.291", shortened from the end to what precision needs.
std::string UtcText(std::int64_t utc_ms, bool date, bool seconds, bool millis);
// "2.3 s", "15 min", "1 h 5 min", "3 days".
std::string DurationText(std::int64_t ms);

// The plot area inside a chart's viewBox.
struct PlotArea {
  double left, top, width, height;
  double Right() const { return left + width; }
  double Bottom() const { return top + height; }
};

// Factors of ten from 10^low to 10^high covering both values (ms).
struct LogScale {
  int low = 0, high = 1;
  double At(double value, double from, double to) const;
};
LogScale LogScaleFor(double smallest, double largest);
// "0.01", "1", "1000": a factor of ten as a tick label.
std::string DecadeText(int decade);

// A count axis from 0: a step of 1, 2 or 5 times a power of ten, and the
// first multiple of it that reaches largest.
struct CountScale {
  double step = 1, top = 1;
};
CountScale CountScaleFor(int largest);

struct TimeTick {
  std::int64_t utc_ms;
  std::string label;
};
// Round times from from_ms to to_ms, at most most of them.
std::vector<TimeTick> TimeTicks(std::int64_t from_ms, std::int64_t to_ms, int most);

class Svg {
 public:
  // An image with its <title> (the chart's name for a screen reader).
  Svg(const std::string& id, const std::string& title, int width, int height);
  void Line(double x1, double y1, double x2, double y2, const char* css_class);
  // A mark: class "mark" and the given one, with a tooltip.
  void Bar(double x, double y, double width, double height, const std::string& css_class,
           const std::string& tip);
  void Dot(double x, double y, const std::string& css_class);
  void Label(double x, double y, const std::string& text, const char* css_class = "tick",
             const char* anchor = "middle");
  void VerticalLabel(double x, double y, const std::string& text);
  std::string Finish();

 private:
  std::string out_;
};

}  // namespace authlink_trace

#endif
