/* Sends the message in a file as one transaction of the given kind and
 * prints the result, what the reply buffer holds (in hexadecimal for the
 * local error reply) and the call's outcome record. Usage: reversal_demo
 * PORT KIND MESSAGE-FILE */
#include <stdio.h>
#include <stdlib.h>

#include "authlink.h"

int main(int argc, char** argv) {
  char message[AUTHLINK_MAX_MESSAGE_LENGTH];
  char reply[AUTHLINK_REPLY_BUFFER_SIZE] = {0};
  size_t length;
  int result;
  int i;
  FILE* in;
  if (argc != 4) {
    fprintf(stderr, "usage: reversal_demo PORT KIND MESSAGE-FILE\n");
    return 2;
  }
  in = fopen(argv[3], "rb");
  if (in == NULL) return 1;
  length = fread(message, 1, sizeof message, in);
  fclose(in);
  result = RequestApproval("127.0.0.1", atoi(argv[1]), atoi(argv[2]), message, (int)length,
                           reply, 10, 0);
  printf("RequestApproval returned %d\n", result);
  if (result <= 0) {
    printf("reply buffer:");
    for (i = 0; i < 16 && reply[i] != 0; ++i) printf(" %02x", (unsigned char)reply[i]);
    printf("\n");
  }
  {
    static const char* const kReversals[] = {"none due", "delivered", "pending in the journal",
                                             "lost", "empty message sent"};
    AuthlinkOutcome outcome;
    if (AuthlinkGetOutcome(&outcome, (int)sizeof outcome) == 0 && outcome.reversal >= 0 &&
        outcome.reversal <= AUTHLINK_REVERSAL_EMPTY) {
      printf("outcome %d, reversal: %s, journal entries pending: %d%s\n", outcome.outcome,
             kReversals[outcome.reversal], outcome.pending_reversals,
             outcome.pending_reversals < 0 ? " (no reversal journal in the settings)" : "");
    }
  }
  return 0;
}
