// authlink-sim: the reference approval server for a terminal developer's desk.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <map>
#include <thread>
#include <utility>

#include "authlink_version.h"
#include "sim_server.h"

namespace {

const char kUsage[] =
    "Usage: authlink-sim --key PRIVATE.pem [options]\n"
    "\n"
    "Reference approval server on 127.0.0.1. For each connection it reads the\n"
    "key frame, decrypts the session key with the RSA private key (PKCS #1\n"
    "v1.5), unseals the request (SEED-CBC), answers with a sealed reply, reads\n"
    "the ACK and sends EOT. One log line per connection goes to stdout; the\n"
    "session key itself is never shown. A request that cancels a transaction\n"
    "(a cancel code of the three message families) counts as a reversal: its\n"
    "line says \"reversal N\", N counting the reversals received so far.\n"
    "\n"
    "Options:\n"
    "  --key FILE         RSA private key, PEM (required)\n"
    "  --port N           TCP port on 127.0.0.1; 0 (default) picks a free one\n"
    "  --reply-file FILE  reply with the bytes of FILE instead of the canned\n"
    "                     reply (the request's message echoed back); at most\n"
    "                     999983 bytes, so that its frame's six-digit length\n"
    "                     field holds it\n"
    "  --eot MODE         send (default), extra (EOT and more bytes), byte\n"
    "                     (0x15 instead of EOT), close (close without EOT),\n"
    "                     silent (never send EOT), delay:MS (EOT after MS ms)\n"
    "  --fault NAME       bad-padding, odd-length (body not whole blocks),\n"
    "                     length:TEXT (these six characters as length field),\n"
    "                     close-after-key, reset (close at accept), no-answer\n"
    "                     (read the request, never reply), reset-after-request,\n"
    "                     reset-after-reply (reset before the ACK)\n"
    "  --fault-at N:NAME  the fault NAME for connection N alone (connections\n"
    "                     count from 0, as in the log; repeatable); none: no\n"
    "                     fault there. --fault-at 1:reset lets the transaction\n"
    "                     on connection 0 reach its reply and fails the\n"
    "                     reversal's connection\n"
    "  --eot-at N:MODE    the --eot MODE for connection N alone (repeatable)\n"
    "  --hold SECONDS     how long no-answer and --eot silent hold the\n"
    "                     connection (default: until the client closes it)\n"
    "  --one-byte         write the reply one byte per send\n"
    "  --count N          exit after N connections (default: run until killed)\n"
    "  --show-messages    also log request and reply text (escaped)\n"
    "  --version          the version, then exit\n"
    "  --help             this text\n"
    "\n"
    "The first line printed is \"listening on 127.0.0.1:PORT\". Every option\n"
    "value is checked before the server starts. Exit status: 0 after --count\n"
    "connections; 1 when the server cannot start; 2 for a usage error (an\n"
    "unknown option, a value that cannot be used, a file that cannot be read).\n";

// Largest reply whose sealed frame (padded to whole 16-byte blocks) still
// fits the six-digit length field.
constexpr long long kMaxReplyFile = 999999 / 16 * 16 - 1;

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A usage error: its one line, then exit status 2.
int Fail(const std::string& what) {
  std::fprintf(stderr, "authlink-sim: %s (try \"authlink-sim --help\")\n", what.c_str());
  return 2;
}

// A file named by an option that cannot be used: a usage error too, its
// line ending in the reason.
int FailFile(const std::string& what) {
  std::fprintf(stderr, "authlink-sim: %s\n", what.c_str());
  return 2;
}

// A regular file of at most limit bytes, whole; else the reason, for the
// option's line.
bool ReadFile(const std::string& path, long long limit, std::string* text, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  if (st.st_size > limit) {
    *why = std::to_string(st.st_size) + " bytes, more than " + std::to_string(limit);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// Only plain decimal digits, within low..high.
bool ParseNumber(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = std::strtol(text.c_str(), nullptr, 10);
  return *value >= low && *value <= high;
}

// The value of an option's word in a table of {word, value}; false for none.
template <typename Value, std::size_t kCount>
bool LookUp(const std::pair<const char*, Value> (&table)[kCount], const std::string& word,
            Value* value) {
  for (const auto& [name, named] : table) {
    if (word == name) {
      *value = named;
      return true;
    }
  }
  return false;
}

bool ParseFault(const std::string& name, authlink_sim::Script* script) {
  using authlink_sim::ReplyFault;
  static const std::pair<const char*, ReplyFault> kFaults[] = {
      {"none", ReplyFault::kNone},
      {"bad-padding", ReplyFault::kBadPadding},
      {"odd-length", ReplyFault::kNotBlockMultiple},
      {"close-after-key", ReplyFault::kCloseAfterKeyFrame},
      {"reset", ReplyFault::kCloseAtAccept},
      {"no-answer", ReplyFault::kNeverAnswer},
      {"reset-after-request", ReplyFault::kResetAfterRequest},
      {"reset-after-reply", ReplyFault::kResetAfterReply},
  };
  if (name.rfind("length:", 0) == 0 && name.size() == 13) {
    script->fault = ReplyFault::kLengthField;
    script->length_field = name.substr(7);
    return true;
  }
  return LookUp(kFaults, name, &script->fault);
}

bool ParseEot(const std::string& mode, authlink_sim::Script* script) {
  using authlink_sim::EotMode;
  static const std::pair<const char*, EotMode> kModes[] = {
      {"send", EotMode::kSend},     {"extra", EotMode::kSendWithExtra},
      {"byte", EotMode::kOtherByte}, {"close", EotMode::kClose},
      {"silent", EotMode::kSilent},
  };
  if (mode.rfind("delay:", 0) == 0) {
    long ms = 0;
    if (!ParseNumber(mode.substr(6), 0, 3600000, &ms)) return false;
    script->eot = EotMode::kDelayed;
    script->eot_delay_ms = static_cast<int>(ms);
    return true;
  }
  return LookUp(kModes, mode, &script->eot);
}

// "N:WHAT" into the connection number and WHAT.
bool SplitAt(const std::string& value, int* connection, std::string* what) {
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (end != value.c_str() + colon || n < 0 || n > 1000000) return false;
  *connection = static_cast<int>(n);
  *what = value.substr(colon + 1);
  return true;
}

std::string LogLine(const authlink_sim::Record& r, bool show) {
  std::string line = "connection " + std::to_string(r.index) + ": key " +
                     (r.key_ok ? "ok" : "bad") + ", request " +
                     (r.request_ok ? std::to_string(r.request.size()) + " bytes" : "none");
  if (r.reversal) line += " (reversal " + std::to_string(r.reversals) + ")";
  line += std::string(", reply ") +
          (r.reply_sent ? std::to_string(r.reply.size()) + " bytes" : "none") + ", ack " +
          (r.ack_seen ? (r.ack_byte == 0x06 ? "ACK" : "other byte") : "none") + ", eot " +
          (r.eot_sent ? "sent" : "not sent");
  if (!r.problem.empty()) line += " (" + r.problem + ")";
  if (show && r.request_ok) line += " request \"" + Escaped(r.request) + "\"";
  if (show && r.reply_sent) line += " reply \"" + Escaped(r.reply) + "\"";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key_file, reply_file;
  long port = 0;
  long count = 0;
  bool show = false;
  authlink_sim::Script script;
  std::map<int, std::string> faults_at, eots_at;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    int at = 0;
    std::string what;
    authlink_sim::Script probe;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("authlink-sim %s\n", AUTHLINK_VERSION_TEXT);
      return 0;
    } else if (arg == "--key" && value(&key_file)) {
    } else if (arg == "--port" && value(&v)) {
      if (!ParseNumber(v, 0, 65535, &port)) {
        return Fail("--port " + Quoted(v) + " is not a port number (0-65535)");
      }
    } else if (arg == "--reply-file" && value(&reply_file)) {
    } else if (arg == "--count" && value(&v)) {
      if (!ParseNumber(v, 1, 1000000, &count)) {
        return Fail("--count " + Quoted(v) + " is not a number of connections (1-1000000)");
      }
    } else if (arg == "--one-byte") {
      script.one_byte_per_send = true;
    } else if (arg == "--show-messages") {
      show = true;
    } else if (arg == "--hold" && value(&v)) {
      long seconds = 0;
      if (!ParseNumber(v, 1, 86400, &seconds)) {
        return Fail("--hold " + Quoted(v) + " is not a number of seconds (1-86400)");
      }
      script.hold_ms = static_cast<int>(seconds * 1000);
    } else if (arg == "--eot" && value(&v)) {
      if (!ParseEot(v, &script)) return Fail("--eot " + Quoted(v) + " is no known mode");
    } else if (arg == "--fault" && value(&v)) {
      if (!ParseFault(v, &script)) {
        return Fail("--fault " + Quoted(v) + " is no known fault (length:TEXT needs six characters)");
      }
    } else if (arg == "--fault-at" && value(&v)) {
      if (!SplitAt(v, &at, &what) || !ParseFault(what, &probe)) {
        return Fail("--fault-at " + Quoted(v) + " is not N:NAME with a known fault");
      }
      faults_at[at] = what;
    } else if (arg == "--eot-at" && value(&v)) {
      if (!SplitAt(v, &at, &what) || !ParseEot(what, &probe)) {
        return Fail("--eot-at " + Quoted(v) + " is not N:MODE with a known mode");
      }
      eots_at[at] = what;
    } else {
      const bool known = arg.rfind("--", 0) == 0 && std::strstr(kUsage, ("  " + arg + " ").c_str());
      return Fail((known ? arg + " needs a value" : "unknown option " + Quoted(arg)));
    }
  }
  if (key_file.empty()) return Fail("--key is required");
  std::string pem, why;
  if (!ReadFile(key_file, 1 << 20, &pem, &why)) {
    return FailFile("cannot read key file " + Quoted(key_file) + ": " + why);
  }
  if (!reply_file.empty()) {
    std::string reply;
    if (!ReadFile(reply_file, kMaxReplyFile, &reply, &why)) {
      return FailFile("cannot read reply file " + Quoted(reply_file) + ": " + why);
    }
    script.reply = [reply](const std::string&) { return reply; };
  }

  authlink_sim::Server server(pem);
  if (!server.key_loaded()) return FailFile("key file " + Quoted(key_file) + " holds no RSA private key");
  server.SetScript([script, faults_at, eots_at](int index) {
    authlink_sim::Script chosen = script;
    const auto fault = faults_at.find(index);
    if (fault != faults_at.end()) ParseFault(fault->second, &chosen);
    const auto eot = eots_at.find(index);
    if (eot != eots_at.end()) ParseEot(eot->second, &chosen);
    return chosen;
  });
  server.SetLogger([show](const authlink_sim::Record& r) {
    std::printf("%s\n", LogLine(r, show).c_str());
    std::fflush(stdout);
  });
  std::string error;
  if (!server.Start(static_cast<std::uint16_t>(port), &error)) {
    std::fprintf(stderr, "authlink-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  if (count > 0) {
    while (!server.WaitForRecords(static_cast<std::size_t>(count), 1000)) {
    }
    server.Stop();
    return 0;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
