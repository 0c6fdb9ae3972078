/* The approval client's public header compiled as C99 and its exports
 * called through the shared library, in cases that need no server: settings
 * that cannot be read, a port nobody listens on, refused requests, LastReply
 * of both entry points and the outcome record of each call.
 * Prints "N passed, N failed" and exits 1 on any failure. */
#define _POSIX_C_SOURCE 200809L
#include <authlink.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "c_check.h"

/* A bound socket that does not listen: connects to its port are refused. */
static int RefusingPort(int* fd) {
  struct sockaddr_in address;
  socklen_t size = sizeof address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  *fd = socket(AF_INET, SOCK_STREAM, 0);
  if (*fd < 0 || bind(*fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      getsockname(*fd, (struct sockaddr*)&address, &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

/* A listening socket: a connection made to its port waits to be accepted. */
static int ListeningPort(int* fd) {
  int port = RefusingPort(fd);
  return port > 0 && listen(*fd, 4) == 0 ? port : 0;
}

/* A key in the settings' hexadecimal form: any odd modulus will do, since no
 * server here ever decrypts the key frame. */
static int WriteSettings(const char* path) {
  FILE* file = fopen(path, "w");
  int i;
  if (file == NULL) return 0;
  fputs("server_public_key_modulus = ", file);
  for (i = 0; i < 128; ++i) fputs(i == 0 ? "C5" : i == 127 ? "A7" : "3B", file);
  fputs("\nserver_public_key_exponent = 010001\n", file);
  return fclose(file) == 0;
}

static AuthlinkOutcome Outcome(void) {
  AuthlinkOutcome outcome;
  memset(&outcome, 0x55, sizeof outcome);
  if (AuthlinkGetOutcome(&outcome, (int)sizeof outcome) != 0) outcome.outcome = -1;
  return outcome;
}

static int EndsWith(const char* text, const char* tail) {
  size_t a = strlen(text), b = strlen(tail);
  return a >= b && strcmp(text + a - b, tail) == 0;
}

int main(void) {
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  char message[AUTHLINK_MAX_MESSAGE_LENGTH + 2];
  char kind4[] = "0000 XX no block";
  int fd = -1;
  int port = RefusingPort(&fd);
  int result;

  char settings[] = "/tmp/authlink_header_c_XXXXXX";
  int listener = -1;
  int settings_fd;
  int listening = ListeningPort(&listener);
  AuthlinkOutcome outcome;

  Check(GetRecvMsg() != NULL && GetRecvMsg()[0] == '\0', "LastReply is empty at first");
  outcome = Outcome();
  Check(outcome.outcome == AUTHLINK_OUTCOME_NONE && outcome.pending_reversals == -1,
        "no call yet: outcome NONE");
  Check(AuthlinkGetOutcome(&outcome, (int)sizeof outcome - 1) == -1 &&
            AuthlinkGetOutcome(NULL, (int)sizeof outcome) == -1,
        "a short or null record is refused");
  Check(AuthlinkSendPendingReversals() == -1, "no journal: nothing to send");
  Check(port > 0 && listening > 0, "a refusing and a listening port");

  /* Settings that cannot be read fail the call before any connection. */
  setenv("AUTHLINK_CONFIG", "/nonexistent/authlink.conf", 1);
  memcpy(message, "0004TEST", 8);
  result = RequestApproval("127.0.0.1", listening, 2, message, 8, reply, 5, 0);
  Check(result == 0 && strcmp(reply, "LX") == 0, "no settings: 0 and LX alone");
  fcntl(listener, F_SETFL, O_NONBLOCK);
  Check(accept(listener, NULL, NULL) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK),
        "no settings: no connection made");
  outcome = Outcome();
  Check(outcome.outcome == AUTHLINK_OUTCOME_NOT_SENT && outcome.error_code == 0,
        "no settings: outcome NOT_SENT");

  settings_fd = mkstemp(settings);
  Check(settings_fd >= 0 && close(settings_fd) == 0 && WriteSettings(settings), "a settings file");
  setenv("AUTHLINK_CONFIG", settings, 1);
  result = RequestApproval("127.0.0.1", port, 2, message, 8, reply, 5, 0);
  Check(result == 0, "refused connect gives 0");
  Check(strncmp(reply, "LX", 2) == 0 && EndsWith(reply, " : 10061"), "refused: LX and 10061");
  Check(strcmp(GetRecvMsg(), reply) == 0, "LastReply copies the local error reply");
  outcome = Outcome();
  Check(outcome.outcome == AUTHLINK_OUTCOME_NOT_CONNECTED && outcome.error_code == 10061 &&
            outcome.message_kind == 2 && outcome.message_length == 8 &&
            outcome.reversal == AUTHLINK_REVERSAL_NONE && outcome.pending_reversals == -1,
        "refused: outcome NOT_CONNECTED, 10061");

  memset(message, 'm', sizeof message);
  result = RequestApproval2(NULL, "127.0.0.1", port, 1, message,
                            AUTHLINK_MAX_MESSAGE_LENGTH + 1, reply, 5, 0);
  Check(result == -1, "oversized message gives -1");
  Check(strcmp(reply, "send error!!") == 0, "oversized message: send error!!");
  /* RequestApproval2 does not clear first: the new text lies over the old. */
  Check(strncmp(GetRecvMsg(), "send error!!", 12) == 0, "LastReply begins with the new text");

  result = RequestApproval("127.0.0.1", port, 4, kind4, (int)strlen(kind4), reply, 5, 0);
  Check(result == -1 && strcmp(reply, "send error!!") == 0, "kind 4 without a block: -1");
  Check(strcmp(kind4, "0000 XX no block") == 0, "kind 4 refused: Message untouched");
  outcome = Outcome();
  Check(outcome.outcome == AUTHLINK_OUTCOME_REFUSED && outcome.message_kind == 4 &&
            outcome.message_length == (int)strlen(kind4),
        "kind 4 refused: outcome REFUSED, kind 4 as given");

  result = RequestApproval("localhost", port, 2, message, 8, reply, 5, 0);
  Check(result == 0 && strncmp(reply, "LX", 2) == 0 && EndsWith(reply, " : 10049"),
        "a name instead of an address fails as a connect");

  result = RequestApproval("127.0.0.1", port, 2, message, 8, NULL, 5, 0);
  Check(result == -1 && strncmp(GetRecvMsg(), "LX", 2) == 0,
        "null ReplyBuffer: -1, LastReply as it was");
  Check(Outcome().outcome == AUTHLINK_OUTCOME_REFUSED, "null ReplyBuffer: outcome REFUSED");

  unlink(settings);
  close(listener);
  close(fd);
  return CheckSummary();
}
