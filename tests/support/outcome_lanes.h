// Lanes of request calls from many threads against several reference
// servers, some of them faulting: each lane checks the outcome record it
// reads after a call against that call. Every lane sends messages of its own
// length, so a record written by another lane shows. Shared by the
// overlapping-outcome test and the benchmark that measures the figure.
#ifndef TESTS_SUPPORT_OUTCOME_LANES_H
#define TESTS_SUPPORT_OUTCOME_LANES_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authlink.h"
#include "tests/reversal/reversal_messages.h"
#include "tools/authlink-sim/sim_server.h"

namespace authlink_test {

// What a host does and what each call to it must read.
struct LaneHost {
  const char* name;
  bool refuses;  // bound but not listening: the connect is refused
  authlink_sim::ReplyFault fault;
  authlink_sim::EotMode eot;
  int kind;  // 7 is never reversed; 2 sends a transaction whose reversal is due
  int outcome;
  std::vector<int> codes;  // error codes the kernel may give
  int reversal;
};

// A lane's message for a host: kind 7 of 40 + lane bytes, or the kind-2
// transaction with a block of 4 + lane bytes.
inline std::string LaneMessage(const LaneHost& host, int lane) {
  if (host.kind == 2) return Kind2Request("NA", std::string(4 + lane, 'b')).substr(1);
  char head[16];
  std::snprintf(head, sizeof head, "0700L%03d", lane);
  return head + std::string(32 + lane, 'm');
}

// The kinds of host: one that completes, three that fault, one that refuses.
inline const std::vector<LaneHost>& LaneHosts() {
  using authlink_sim::EotMode;
  using authlink_sim::ReplyFault;
  static const std::vector<LaneHost> hosts = {
      {"completes", false, ReplyFault::kNone, EotMode::kSend, 7, AUTHLINK_OUTCOME_COMPLETED, {0},
       AUTHLINK_REVERSAL_NONE},
      {"closes instead of EOT", false, ReplyFault::kNone, EotMode::kClose, 2,
       AUTHLINK_OUTCOME_UNACKNOWLEDGED, {0}, AUTHLINK_REVERSAL_DELIVERED},
      // The close may reach the client as a reset.
      {"resets after the request", false, ReplyFault::kResetAfterRequest, EotMode::kSend, 7,
       AUTHLINK_OUTCOME_NO_REPLY, {0, 10054}, AUTHLINK_REVERSAL_NONE},
      {"reply that does not unseal", false, ReplyFault::kBadPadding, EotMode::kSend, 7,
       AUTHLINK_OUTCOME_NO_REPLY, {0}, AUTHLINK_REVERSAL_NONE},
      {"refuses", true, ReplyFault::kNone, EotMode::kSend, 7, AUTHLINK_OUTCOME_NOT_CONNECTED,
       {10061}, AUTHLINK_REVERSAL_NONE},
  };
  return hosts;
}

// A started reference server playing host (bound only when it refuses).
inline std::unique_ptr<authlink_sim::Server> StartLaneServer(const LaneHost& host,
                                                             const std::string& private_key_pem) {
  auto server = std::make_unique<authlink_sim::Server>(private_key_pem);
  authlink_sim::Script script;
  script.fault = host.fault;
  script.eot = host.eot;
  if (host.kind == 2) script.reply = [](const std::string&) { return Kind2Reply(); };
  server->SetScript([script](int) { return script; });
  const bool started = host.refuses ? server->Bind(0, nullptr) : server->Start(0, nullptr);
  return started ? std::move(server) : nullptr;
}

// One call of a lane: what it sent and what it returned.
struct LaneCall {
  const LaneHost* host;
  int lane;
  int message_length;
  int result;
};

inline LaneCall CallHost(const LaneHost& host, int port, int lane) {
  std::string message = LaneMessage(host, lane);
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  const int length = static_cast<int>(message.size());
  const int result =
      RequestApproval("127.0.0.1", port, host.kind, message.data(), length, reply, 10, 0);
  return {&host, lane, length, result};
}

// The record read on this thread after call: "" when it is that call's own,
// else what differs. pending is the pending_reversals it must show, or -2
// for any count.
inline std::string CheckOwnRecord(const LaneCall& call, int pending) {
  const LaneHost& host = *call.host;
  AuthlinkOutcome outcome;
  std::memset(&outcome, 0x55, sizeof outcome);
  if (AuthlinkGetOutcome(&outcome, sizeof outcome) != 0) return "no record";
  bool code_known = false;
  for (int code : host.codes) code_known = code_known || code == outcome.error_code;
  std::string differs;
  const bool read_completed = outcome.outcome == AUTHLINK_OUTCOME_COMPLETED;
  if ((call.result > 0) != read_completed) differs += " completion";
  if (outcome.outcome != host.outcome) differs += " outcome";
  if (!code_known) differs += " error_code";
  if (outcome.message_kind != host.kind) differs += " message_kind";
  if (outcome.message_length != call.message_length) differs += " message_length";
  if (outcome.reversal != host.reversal) differs += " reversal";
  if (pending != -2 && outcome.pending_reversals != pending) differs += " pending_reversals";
  if (differs.empty()) return "";
  char text[160];
  std::snprintf(text, sizeof text, "lane %d, %s: result %d, outcome %d, length %d:%s", call.lane,
                host.name, call.result, outcome.outcome, outcome.message_length, differs.c_str());
  return text;
}

}  // namespace authlink_test

#endif
