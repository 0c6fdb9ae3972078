// authlink-trace report, read back by Python's html.parser (not by our own
// code): the sections in their order, each chart with its <title>, axes,
// legend and table, its marks counted against a hand-made trace, no script
// and nothing fetched; the plain pages of an empty trace and of one call;
// a byte-order mark; the output written through a symlink, keeping its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/tool_runner.h"
#include "tests/tools/authlink_trace_fixture.h"

namespace {

using tools_test::Line;
using tools_test::Outcome;
using tools_test::Text;

// What the page holds, as "name=value" lines.
const char kPageReader[] = R"PY(
import html.parser, re, sys
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.facts, self.order, self.style = [], {}, [], ""
        self.figure = None
    def count(self, name):
        self.facts[name] = self.facts.get(name, 0) + 1
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.stack.append((tag, self.figure))
        for name, value in attrs:
            if name in ("href", "src", "xlink:href", "srcset", "action", "poster", "data") \
                    or name.startswith("on"):
                self.count("external")
        if tag in ("script", "link", "img", "iframe", "object", "embed", "base"):
            self.count("external")
        if tag == "section":
            self.order.append(a.get("id", "?"))
        if tag == "figure":
            self.figure = a["id"]
            self.count("figures")
        if a.get("id") == "no-charts":
            self.count("no-charts")
        f = self.figure
        if f is None and tag == "tr" and any(t == "tbody" for t, _ in self.stack):
            self.count("calls-table-rows")
        if f is None:
            return
        classes = a.get("class", "").split()
        if "mark" in classes:
            self.count(f + "/marks")
            for c in classes:
                if c != "mark":
                    self.count(f + "/marks/" + c)
        if tag == "title" and any(t == "svg" for t, _ in self.stack[:-1]) and \
                self.stack[-2][0] == "svg":
            self.count(f + "/svg-title")
        if "axis-title" in classes:
            self.count(f + "/axis-titles")
        if "key" in classes:
            self.count(f + "/legend-keys")
        if tag == "tr" and any(t == "details" for t, _ in self.stack):
            self.count(f + "/table-rows")
    def handle_endtag(self, tag):
        while self.stack:
            t, figure = self.stack.pop()
            if t == tag:
                break
        if tag == "figure":
            self.figure = None
    def handle_data(self, data):
        if self.stack and self.stack[-1][0] == "style":
            self.style += data
        if self.stack and self.stack[-1][0] == "dd":
            self.facts.setdefault("headline", []).append(data)
        if "<" in data:
            self.count("text-with-angle")
page = Page()
text = open(sys.argv[1], encoding="utf-8").read()
page.feed(text)
page.close()
for name, value in sorted(page.facts.items()):
    print("%s=%s" % (name, " | ".join(value) if isinstance(value, list) else value))
print("sections=" + ",".join(page.order))
print("fetching-css=%d" % len(re.findall(r"url\(|@import", page.style)))
print("web-addresses=%d" % len(re.findall(r"https?:|//[a-z]", text)))
)PY";

// A count the page reader printed; it prints none for 0.
std::string Fact(const std::map<std::string, std::string>& page, const std::string& name) {
  const auto found = page.find(name);
  return found == page.end() ? "0" : found->second;
}

class AuthlinkTraceReport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_test::Exists(tools_test::kTraceTool)) GTEST_SKIP() << "authlink-trace not built";
    reader_ = folder_.Write("read_page.py", kPageReader);
  }
  // The tool run from inside the folder, so that names may be relative.
  Outcome Run(const std::string& arguments) {
    return tools_test::Run(
        "/bin/sh",
        "-c " + tools_test::Quote("cd " + tools_test::Quote(folder_.path()) + " && exec " +
                                  tools_test::Quote(tools_test::kTraceTool) + " " + arguments),
        folder_.path());
  }
  // The page made from trace, read back; empty when the tool failed.
  std::map<std::string, std::string> Report(const std::string& trace,
                                            const std::string& options = "") {
    const std::string file = folder_.Write("authlink.trace", trace);
    const Outcome made = Run("report " + options + " -o report.html " + tools_test::Quote(file));
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    std::map<std::string, std::string> facts;
    if (made.status != 0) return facts;
    const Outcome read = tools_test::Run(
        "python3",
        tools_test::Quote(reader_) + " " + tools_test::Quote(folder_.path() + "/report.html"),
        folder_.path());
    EXPECT_EQ(read.status, 0) << read.err;
    for (const std::string& line : tools_test::Lines(read.out)) {
      const std::size_t equals = line.find('=');
      facts[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return facts;
  }

  tools_test::TempFolder folder_;
  std::string reader_;
};

// 40 calls over an hour: 30 completed, one every 2 minutes from 05:00, with
// total 12 or 25 ms; 10 that got no reply, 30 s after the first ten, with
// three connect attempts, 1500 ms and error 10060 (one from a server whose
// name needs escaping); one journal delivery with error 10054; one line
// before 05:00 that --since leaves out.
std::string HourOfCalls() {
  std::string trace;
  Line early;
  early.time = "2026-12-24T04:59:00.000Z";
  trace += Text(early);
  for (int i = 0; i < 30; ++i) {
    Line call;
    const int minute = 2 * i;
    call.time = "2026-12-24T05:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
                ":00.000Z";
    call.total = i % 2 == 0 ? "12.000" : "25.000";
    trace += Text(call);
    if (i >= 10) continue;
    Line lost = call;
    lost.time = call.time.substr(0, 17) + "30.000Z";
    lost.outcome = "NO_REPLY";
    lost.error_code = 10060;
    lost.attempts = 3;
    lost.ack_eot = "null";
    lost.total = "1500.000";
    if (i == 4) lost.server = "\"<script>alert(1)</script>&\"";
    trace += Text(lost);
  }
  Line delivery;
  delivery.time = "2026-12-24T05:30:00.000Z";
  delivery.event = "journal-delivery";
  delivery.reversal = "DELIVERED";
  delivery.error_code = 10054;
  trace += Text(delivery);
  return trace;
}

TEST_F(AuthlinkTraceReport, ChartsHoldOneMarkPerValueAndFetchNothing) {
  std::map<std::string, std::string> page = Report(HourOfCalls(), "--since 2026-12-24T05:00Z");
  const std::map<std::string, std::string> expected = {
      {"sections", "outcomes-over-time,time-per-step,timeline,attempts-and-errors,slowest"},
      {"figures", "6"},
      // 58 minutes in 2-minute intervals: 30 bars, ten of them two outcomes high.
      {"chart-outcomes/marks", "40"},
      {"chart-outcomes/marks/o-COMPLETED", "30"},
      {"chart-outcomes/marks/o-NO_REPLY", "10"},
      {"chart-outcomes/table-rows", "31"},
      {"chart-outcomes/legend-keys", "2"},
      // Five steps, three percentiles each; ACK/EOT reached by the completed alone.
      {"chart-steps/marks", "15"},
      {"chart-steps/marks/p99", "5"},
      {"chart-steps/table-rows", "6"},
      {"chart-steps/legend-keys", "3"},
      // Quarter-decade bins from 12 ms to 1500 ms: 12, 25 and 1500 fill three of nine.
      {"chart-totals/marks", "3"},
      {"chart-totals/table-rows", "10"},
      {"chart-timeline/marks", "40"},
      {"chart-timeline/marks/o-NO_REPLY", "10"},
      {"chart-timeline/legend-keys", "2"},
      {"chart-timeline/table-rows", "31"},
      {"chart-attempts/marks", "2"},
      {"chart-errors/marks", "2"},
      {"calls-table-rows", "20"},
      {"external", "0"},
      {"fetching-css", "0"},
      {"web-addresses", "0"},
      {"text-with-angle", "1"}};
  for (const auto& row : expected) EXPECT_EQ(Fact(page, row.first), row.second) << row.first;
  for (const char* chart : {"outcomes", "steps", "totals", "timeline", "attempts", "errors"}) {
    const std::string name = std::string("chart-") + chart;
    EXPECT_EQ(Fact(page, name + "/svg-title"), "1") << chart;
    EXPECT_NE(Fact(page, name + "/axis-titles"), "0") << chart << ": an axis without its unit";
  }
  EXPECT_NE(page["headline"].find("40 | 58 min"), std::string::npos) << page["headline"];
  EXPECT_NE(page["headline"].find("30 of 40 (75.0 %)"), std::string::npos) << page["headline"];
  EXPECT_NE(page["headline"].find("25.0 / 1500 ms"), std::string::npos) << page["headline"];
  EXPECT_NE(page["headline"].find("1 (1 delivered, 0 pending)"), std::string::npos);
}

TEST_F(AuthlinkTraceReport, TooLittleToDrawSaysSoPlainly) {
  Line delivery;
  delivery.event = "journal-delivery";
  const struct {
    const char* name;
    std::string trace;
    const char* calls_rows;
  } kCases[] = {{"empty file", "", "0"},
                {"deliveries only", Text(delivery), "0"},
                {"one call", Text(Line()) + Text(delivery), "1"}};
  for (const auto& c : kCases) {
    std::map<std::string, std::string> page = Report(c.trace);
    EXPECT_EQ(Fact(page, "no-charts"), "1") << c.name;
    EXPECT_EQ(Fact(page, "figures"), "0") << c.name;
    EXPECT_EQ(Fact(page, "calls-table-rows"), c.calls_rows) << c.name;
    EXPECT_EQ(Fact(page, "external"), "0") << c.name;
  }
}

TEST_F(AuthlinkTraceReport, ByteOrderMarkBeforeTheFirstLine) {
  const std::string file = folder_.Write("bom.trace", "\xEF\xBB\xBF" + Text(Line()) + Text(Line()));
  const Outcome run = Run("summary " + tools_test::Quote(file));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("2 lines read, 0 malformed skipped", 0), 0u) << run.out;
  // Only at the start of a file: elsewhere it is a malformed line.
  const std::string inside =
      folder_.Write("inside.trace", Text(Line()) + "\xEF\xBB\xBF" + Text(Line()));
  const Outcome second = Run("summary " + tools_test::Quote(inside));
  EXPECT_EQ(second.out.rfind("2 lines read, 1 malformed skipped", 0), 0u) << second.out;
}

TEST_F(AuthlinkTraceReport, WritesThroughASymlinkAndKeepsTheMode) {
  const std::string target = folder_.Write("kept.html", "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("kept.html", (folder_.path() + "/link.html").c_str()), 0);
  const std::string trace = folder_.Write("authlink.trace", Text(Line()) + Text(Line()));
  const Outcome run = Run("report -o link.html " + tools_test::Quote(trace));
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat link_stat, target_stat;
  ASSERT_EQ(lstat((folder_.path() + "/link.html").c_str(), &link_stat), 0);
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode));
  ASSERT_EQ(stat(target.c_str(), &target_stat), 0);
  EXPECT_EQ(target_stat.st_mode & 07777, 0640u);
  EXPECT_EQ(tools_test::ReadText(target).rfind("<!DOCTYPE html>", 0), 0u);
}

}  // namespace
