#include "tests/support/trace_json.h"

#include <cstdio>
#include <sstream>

#include "tests/support/approval_harness.h"

namespace authlink_test {
namespace {

const char kScript[] = R"PY(
import datetime, json, sys

def refuse_constant(name):
    raise ValueError("not JSON: " + name)

def unique(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise ValueError("a name given twice")
    return dict(pairs)

data = open(sys.argv[1], "rb").read()
if data and not data.endswith(b"\n"):
    sys.exit("the last line has no line end")
for number, raw in enumerate(data.split(b"\n")[:-1], 1):
    try:
        line = json.loads(raw.decode("ascii"), parse_constant=refuse_constant,
                          object_pairs_hook=unique)
        if not isinstance(line, dict):
            raise ValueError("not an object")
        flat = {}
        for name, value in line.items():
            if isinstance(value, dict):
                for inner, v in value.items():
                    flat[name + "." + inner] = v
            else:
                flat[name] = value
        stamp = datetime.datetime.strptime(flat["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
        if len(flat["time"]) != 24:
            raise ValueError("time without exactly three decimals")
        stamp = stamp.replace(tzinfo=datetime.timezone.utc)
        flat["time_ms"] = int(stamp.timestamp() * 1000 + 0.5)
        print("\t".join(name + "=" + json.dumps(value) for name, value in flat.items()))
    except Exception as problem:
        sys.exit("line %d: %s: %r" % (number, problem, raw[:200]))
)PY";

}  // namespace

bool ParseTraceFile(const std::string& path, std::vector<TraceFields>* lines,
                    std::string* problem) {
  TempFolder scratch;
  const std::string script = scratch.Write("read_trace.py", kScript);
  const std::string errors = scratch.path() + "/errors";
  const std::string command = "python3 '" + script + "' '" + path + "' 2>'" + errors + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *problem = "python3 did not start";
    return false;
  }
  std::string out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  if (status != 0) {
    std::FILE* in = std::fopen(errors.c_str(), "rb");
    problem->clear();
    if (in != nullptr) {
      while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) problem->append(buffer, got);
      std::fclose(in);
    }
    if (problem->empty()) *problem = "python3 failed";
    return false;
  }
  lines->clear();
  std::istringstream text(out);
  std::string line;
  while (std::getline(text, line)) {
    TraceFields fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '\t')) {
      const std::size_t equals = part.find('=');
      fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    lines->push_back(fields);
  }
  return true;
}

const std::vector<std::string>& TraceFieldNames() {
  static const std::vector<std::string> kNames = {
      "time", "event", "server", "kind", "kind_sent", "message_length", "result", "outcome",
      "error_code", "reversal", "connect_attempts", "ms.connect", "ms.key_exchange",
      "ms.request", "ms.reply", "ms.ack_eot", "ms.reversal", "ms.total", "bytes_sent",
      "bytes_received", "library_version"};
  return kNames;
}

}  // namespace authlink_test
