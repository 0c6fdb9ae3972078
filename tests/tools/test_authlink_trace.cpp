// authlink-trace as support runs it, on a small hand-written trace: the
// counts, the error codes, a table of expected percentiles (nearest rank),
// the slowest calls, --since, malformed lines skipped and counted, and the
// JSON form read back by Python's json module.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "authlink_version.h"
#include "tests/support/tool_runner.h"
#include "tests/tools/authlink_trace_fixture.h"

namespace {

using tools_test::Line;
using tools_test::Outcome;
using tools_test::TempFolder;
using tools_test::Text;
using tools_test::kTraceTool;

std::string Number(int n) { return std::to_string(n) + ".000"; }

// Server A: 20 completed calls, connect 1..20 ms (out of order), total 101..120.
// Server B: four failed calls and two journal deliveries. Malformed lines
// between them; one call from the day before.
std::string HandWrittenTrace() {
  std::string trace;
  for (int i = 0; i < 20; ++i) {
    Line l;
    const int n = (i * 7) % 20 + 1;
    l.time = "2026-12-24T05:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000Z";
    l.connect = Number(n);
    l.total = Number(100 + n);
    trace += Text(l);
  }
  const struct {
    const char* outcome;
    const char* reversal;
    int code;
    const char *connect, *reversal_ms, *total;
  } b[] = {{"NO_REPLY", "NONE", 10060, "0.500", "null", "500.000"},
           {"NOT_CONNECTED", "NONE", 10061, "50.000", "null", "5.000"},
           {"REFUSED", "NONE", 0, "null", "null", "7.000"},
           {"UNACKNOWLEDGED", "LOST", 10054, "30.000", "4.000", "300.000"}};
  for (const auto& row : b) {
    Line l;
    l.time = "2026-12-24T06:00:00.000Z";
    l.server = "\"10.0.0.2:7002\"";
    l.outcome = row.outcome;
    l.reversal = row.reversal;
    l.error_code = row.code;
    l.connect = row.connect;
    l.reversal_ms = row.reversal_ms;
    l.total = row.total;
    trace += Text(l);
  }
  Line delivery;
  delivery.time = "2026-12-24T06:01:00.000Z";
  delivery.event = "journal-delivery";
  delivery.server = "\"10.0.0.2:7002\"";
  delivery.reversal = "DELIVERED";
  trace += Text(delivery);
  delivery.reversal = "PENDING";
  delivery.outcome = "NO_REPLY";
  delivery.error_code = 10060;
  trace += Text(delivery);
  Line earlier;
  earlier.time = "2026-12-23T23:59:59.999Z";
  earlier.total = "9999.000";
  trace += Text(earlier);

  const std::string good = Text(Line());
  const std::string body = good.substr(0, good.size() - 2);  // without "}\n"
  trace += "not json\n";
  trace += good.substr(0, 80) + "\n";                                 // cut short
  trace += body + ",\"kind\":3}\n";                                   // a name twice
  trace += body + ",\"extra\":NaN}\n";                                // not JSON
  trace += "{" + good.substr(good.find(",\"event\"") + 1);           // no time
  trace += body + "} x\n";                                            // trailing text
  std::string zero = good;
  zero.replace(zero.find("\"kind\":2"), 8, "\"kind\":02");            // leading zero
  trace += zero;
  std::string no_ms = good;
  no_ms.replace(no_ms.find(".000Z"), 5, "Z");                         // no milliseconds
  trace += no_ms;
  trace += body + ",\"later_field\":[1,{\"a\":null}]}\n";            // appended field: read
  return trace;
}

class AuthlinkTraceTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_test::Exists(kTraceTool)) GTEST_SKIP() << "authlink-trace not built";
    trace_ = folder_.Write("authlink.trace", HandWrittenTrace());
  }
  Outcome Run(const std::string& arguments) { return tools_test::Run(kTraceTool, arguments, folder_.path()); }

  // Every leaf of the JSON summary as "a/b/c" -> value, read by Python.
  std::map<std::string, std::string> JsonLeaves(const std::string& json) {
    const std::string file = folder_.Write("summary.json", json);
    const std::string script = folder_.Write("leaves.py", R"PY(
import json, sys
def walk(prefix, value):
    if isinstance(value, dict):
        for k, v in value.items(): walk(prefix + "/" + k, v)
    elif isinstance(value, list):
        for i, v in enumerate(value): walk(prefix + "/" + str(i), v)
    else:
        print(prefix[1:] + "=" + json.dumps(value))
walk("", json.load(open(sys.argv[1])))
)PY");
    const Outcome parsed = tools_test::Run("python3", tools_test::Quote(script) + " " +
                                                        tools_test::Quote(file), folder_.path());
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    std::map<std::string, std::string> leaves;
    for (const std::string& line : tools_test::Lines(parsed.out)) {
      const std::size_t equals = line.rfind('=');
      leaves[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return leaves;
  }

  TempFolder folder_;
  std::string trace_;
};

TEST_F(AuthlinkTraceTool, SummaryPercentilesCountsAndSlowestCalls) {
  const Outcome run = Run("summary --format json --since 2026-12-24 " + tools_test::Quote(trace_));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::string> got = JsonLeaves(run.out);
  const std::string a = "servers/10.0.0.1:7001/", b = "servers/10.0.0.2:7002/";
  const std::map<std::string, std::string> expected = {
      {"lines", "36"}, {"malformed", "8"}, {"before_since", "1"},
      {"overall/request_calls", "25"}, {a + "request_calls", "21"}, {b + "request_calls", "4"},
      {b + "journal_deliveries/delivered", "1"}, {b + "journal_deliveries/pending", "1"},
      {"overall/outcome/COMPLETED", "21"}, {"overall/outcome/NO_REPLY", "1"},
      {"overall/outcome/NOT_CONNECTED", "1"}, {"overall/outcome/REFUSED", "1"},
      {"overall/outcome/UNACKNOWLEDGED", "1"}, {"overall/outcome/NOT_SENT", "0"},
      {"overall/reversal/NONE", "24"}, {"overall/reversal/LOST", "1"},
      {b + "error_codes/10060", "2"}, {b + "error_codes/10061", "1"},
      {b + "error_codes/10054", "1"}, {"overall/error_codes/10060", "2"},
      // Nearest rank: A's connect is 1..20 and the appended-field line's 1.
      {a + "ms/connect/count", "21"}, {a + "ms/connect/p50", "10.0"},
      {a + "ms/connect/p95", "19.0"}, {a + "ms/connect/p99", "20.0"},
      // Overall adds B's 0.5, 50 and 30 (its null not counted): 24 values.
      {"overall/ms/connect/count", "24"}, {"overall/ms/connect/p50", "10.0"},
      {"overall/ms/connect/p95", "30.0"}, {"overall/ms/connect/p99", "50.0"},
      {b + "ms/reversal/count", "1"}, {b + "ms/reversal/p99", "4.0"},
      {a + "ms/reversal/count", "0"}, {a + "ms/total/p50", "110.0"},
      {"overall/slowest/0/total_ms", "500.0"}, {"overall/slowest/0/outcome", "\"NO_REPLY\""},
      {"overall/slowest/1/total_ms", "300.0"}, {"overall/slowest/1/reversal", "\"LOST\""},
      {"overall/slowest/2/total_ms", "120.0"}, {"overall/slowest/4/total_ms", "118.0"},
      {"overall/slowest/2/server", "\"10.0.0.1:7001\""}, {b + "slowest/3/total_ms", "5.0"}};
  for (const auto& row : expected) {
    const auto found = got.find(row.first);
    ASSERT_NE(found, got.end()) << row.first;
    EXPECT_EQ(found->second, row.second) << row.first;
  }
  EXPECT_EQ(got.count("overall/slowest/5/total_ms"), 0u);
  EXPECT_EQ(got.count(a + "ms/reversal/p50"), 0u);
}

TEST_F(AuthlinkTraceTool, TextSummaryAndTheWindow) {
  const Outcome all = Run("summary " + tools_test::Quote(trace_));
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("36 lines read, 8 malformed skipped, 0 before --since skipped\n"),
            std::string::npos) << all.out;
  EXPECT_NE(all.out.find("  outcome             COMPLETED 22, REFUSED 1, NOT_CONNECTED 1, "
                         "NO_REPLY 1, UNACKNOWLEDGED 1\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("\nserver 10.0.0.2:7002\n"), std::string::npos);
  EXPECT_NE(all.out.find("journal deliveries  2 (1 delivered, 1 pending)"), std::string::npos);
  EXPECT_NE(all.out.find("    2026-12-23T23:59:59.999Z  10.0.0.1:7001           9999.000 ms  "
                         "COMPLETED, reversal NONE\n"), std::string::npos) << all.out;
  const Outcome day = Run("summary --since 2026-12-24 " + tools_test::Quote(trace_));
  ASSERT_EQ(day.status, 0) << day.err;
  EXPECT_NE(day.out.find("\nserver 10.0.0.1:7001\n  request calls       21\n"),
            std::string::npos) << day.out;
  EXPECT_NE(day.out.find("    connect            21    10.000    19.000    20.000\n"),
            std::string::npos) << day.out;
  // Only what came from 06:00 on.
  const Outcome late = Run("summary --since 2026-12-24T06:00Z " + tools_test::Quote(trace_));
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_NE(late.out.find("36 lines read, 8 malformed skipped, 22 before --since skipped\n"),
            std::string::npos) << late.out;
}

TEST_F(AuthlinkTraceTool, HelpVersionAndRefusals) {
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: authlink-trace summary", 0), 0u);
  const Outcome version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "authlink-trace " AUTHLINK_VERSION_TEXT "\n");
  for (const char* arguments : {"", "list x", "summary", "summary --since yesterday x",
                                "summary --since 2026-02-30 x", "summary --format xml x",
                                "summary --nope x"}) {
    const Outcome refused = Run(arguments);
    EXPECT_EQ(refused.status, 2) << arguments;
    EXPECT_EQ(refused.err.rfind("authlink-trace: ", 0), 0u) << arguments;
  }
  const Outcome missing = Run("summary " + tools_test::Quote(folder_.path() + "/absent"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "authlink-trace: cannot read \"" + folder_.path() +
                             "/absent\": No such file or directory\n");
}

}  // namespace
