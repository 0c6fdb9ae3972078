// What the authlink-trace tests share: a scratch folder, and one trace line
// written as the library writes it, each field a member to change.
#ifndef TESTS_TOOLS_AUTHLINK_TRACE_FIXTURE_H
#define TESTS_TOOLS_AUTHLINK_TRACE_FIXTURE_H

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tools_test {

// A fresh folder, removed with its files at the end.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place, so name holds the real path only after it succeeds;
    // on failure path_ stays empty.
    std::string name = (std::filesystem::temp_directory_path() / "authlink_trace_XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, and the
    // check on path_ skips a folder that was never made.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    // Binary mode writes the text byte for byte, and a file of the same name is replaced.
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
    return file;
  }

 private:
  std::string path_;
};

const std::string kTraceTool = std::string(MIDDLEWARE_BINARY_DIR) + "/authlink-trace";

// The server value carries its own quotes because Text inserts it bare, so a test can also set it
// to null. The durations are strings for the same reason, as reversal_ms shows. The total is not
// summed from the others: the defaults add up to 6.300 beside a total of 10.000.
struct Line {
  std::string time = "2026-12-24T05:00:00.000Z";
  std::string event = "request";
  std::string server = "\"10.0.0.1:7001\"";
  std::string outcome = "COMPLETED";
  std::string reversal = "NONE";
  int error_code = 0;
  int attempts = 1;
  std::string connect = "1.000", key_exchange = "2.000", request = "0.100", reply = "3.000",
              ack_eot = "0.200", reversal_ms = "null", total = "10.000";
};

// Values go in unescaped and unchecked, so a test can produce a malformed line too. The closing
// newline lets several results be joined into one trace file.
inline std::string Text(const Line& l) {
  return "{\"time\":\"" + l.time + "\",\"event\":\"" + l.event + "\",\"server\":" + l.server +
         ",\"kind\":2,\"kind_sent\":2,\"message_length\":37,\"result\":48,\"outcome\":\"" +
         l.outcome + "\",\"error_code\":" + std::to_string(l.error_code) + ",\"reversal\":\"" +
         l.reversal + "\",\"connect_attempts\":" + std::to_string(l.attempts) +
         ",\"ms\":{\"connect\":" + l.connect + ",\"key_exchange\":" + l.key_exchange +
         ",\"request\":" + l.request + ",\"reply\":" + l.reply + ",\"ack_eot\":" + l.ack_eot +
         ",\"reversal\":" + l.reversal_ms + ",\"total\":" + l.total +
         "},\"bytes_sent\":190,\"bytes_received\":55," + "\"library_version\":\"1.0.0\"}\n";
}

}  // namespace tools_test

#endif
