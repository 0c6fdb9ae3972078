// authlink-sim: the reference approval server for a terminal developer's desk.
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
    "                     reply (the request's message echoed back)\n"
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
    "The first line printed is \"listening on 127.0.0.1:PORT\".\n";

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

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "authlink-sim: %s\n", what.c_str());
  return 2;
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
    script->eot = EotMode::kDelayed;
    script->eot_delay_ms = std::atoi(mode.c_str() + 6);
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
      port = std::strtol(v.c_str(), nullptr, 10);
      if (port < 0 || port > 65535) return Fail("port out of range: " + v);
    } else if (arg == "--reply-file" && value(&reply_file)) {
    } else if (arg == "--count" && value(&v)) {
      count = std::strtol(v.c_str(), nullptr, 10);
    } else if (arg == "--one-byte") {
      script.one_byte_per_send = true;
    } else if (arg == "--show-messages") {
      show = true;
    } else if (arg == "--hold" && value(&v)) {
      const long seconds = std::strtol(v.c_str(), nullptr, 10);
      if (seconds <= 0 || seconds > 86400) return Fail("--hold needs 1 to 86400 seconds: " + v);
      script.hold_ms = static_cast<int>(seconds * 1000);
    } else if (arg == "--eot" && value(&v)) {
      if (!ParseEot(v, &script)) return Fail("unknown --eot mode: " + v);
    } else if (arg == "--fault" && value(&v)) {
      if (!ParseFault(v, &script)) {
        return Fail("unknown --fault: " + v + " (length:TEXT needs six characters)");
      }
    } else if (arg == "--fault-at" && value(&v)) {
      if (!SplitAt(v, &at, &what) || !ParseFault(what, &probe)) {
        return Fail("--fault-at needs N:NAME with a known fault: " + v);
      }
      faults_at[at] = what;
    } else if (arg == "--eot-at" && value(&v)) {
      if (!SplitAt(v, &at, &what) || !ParseEot(what, &probe)) {
        return Fail("--eot-at needs N:MODE with a known mode: " + v);
      }
      eots_at[at] = what;
    } else {
      return Fail("unknown or incomplete option: " + arg + " (see --help)");
    }
  }
  if (key_file.empty()) return Fail("--key is required (see --help)");
  std::string pem;
  if (!ReadFile(key_file, &pem)) return Fail("cannot read " + key_file);
  if (!reply_file.empty()) {
    std::string reply;
    if (!ReadFile(reply_file, &reply)) return Fail("cannot read " + reply_file);
    script.reply = [reply](const std::string&) { return reply; };
  }

  authlink_sim::Server server(pem);
  if (!server.key_loaded()) return Fail(key_file + " holds no RSA private key");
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
  if (!server.Start(static_cast<std::uint16_t>(port), &error)) return Fail(error);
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
