/* One card transaction through libauthlink, with the error handling a
 * terminal application needs around it.
 *
 *   approval_example ADDRESS PORT [MESSAGE]
 *
 * Sends MESSAGE (a kind-2 message) to the approval server at ADDRESS:PORT,
 * for instance authlink-sim on the desk, and prints the reply. Without
 * MESSAGE it sends a sample kind-2 "NA" approval laid out as the network
 * expects, with an 8-byte signature block: against a server that withholds
 * EOT (authlink-sim --eot silent) the library then cancels it by itself, and
 * the server receives a real "NC" reversal. The server's public key comes from the settings file that
 * AUTHLINK_CONFIG names (authlink.conf in the current folder when unset).
 * Exit status: 0 when the transaction completed, 1 when it failed, 2 on bad
 * arguments. */
#include <authlink.h>

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  kReceiveTimeout = 10,  /* seconds */
  kKind2 = 2
};

/* Printable ASCII as it is, every other byte (STX, FS, ...) as \xNN. */
static void PrintEscaped(FILE* out, const char* text) {
  const unsigned char* p;
  for (p = (const unsigned char*)text; *p != 0; ++p) {
    if (*p >= 0x20 && *p < 0x7F) fputc(*p, out); else fprintf(out, "\\x%02X", *p);
  }
}

/* The library's error texts are CP949 (EUC-KR); show them as UTF-8, or as
 * escaped bytes where this system cannot convert. */
static void PrintCp949(FILE* out, const char* text) {
  char utf8[512];
  char* in = (char*)text;
  size_t in_left = strlen(text);
  char* to = utf8;
  size_t to_left = sizeof utf8 - 1;
  iconv_t cd = iconv_open("UTF-8", "CP949");
  if (cd != (iconv_t)-1 && iconv(cd, &in, &in_left, &to, &to_left) != (size_t)-1) {
    *to = '\0';
    fputs(utf8, out);
  } else {
    PrintEscaped(out, text);
  }
  if (cd != (iconv_t)-1) iconv_close(cd);
}

/* Appends text at *at, cut or padded with spaces to width bytes. */
static void Field(char* message, int* at, const char* text, int width) {
  int n = (int)strlen(text);
  if (n > width) n = width;
  memcpy(message + *at, text, (size_t)n);
  memset(message + *at + n, ' ', (size_t)(width - n));
  *at += width;
}

/* The sample approval (positions as the terminal gives them): length digits
 * at 0..3, code "NA" at 5..6, the terminal, card, amount and store fields,
 * the block's 16-bit length at 226..227, the block, then FS ETX CR. The
 * reply's byte 31 decides on the reversal; the sim echoes the message, whose
 * byte 31 is no "X". Returns the length. */
static int SampleApproval(char* message) {
  static const char kBlock[] = "SIGNBLK1";
  const int block = (int)sizeof kBlock - 1;
  int at = 0;
  Field(message, &at, "0235", 4);
  Field(message, &at, " NA", 3);
  Field(message, &at, "TERMINAL 0042 SHOP DEMO", 101);
  Field(message, &at, "CARD0000TEST0001", 20);
  Field(message, &at, "AMOUNT 0001000 KRW", 74);
  Field(message, &at, "2512", 4);
  Field(message, &at, "STORE 0042", 20);
  message[at++] = (char)(block >> 8);
  message[at++] = (char)(block & 0xFF);
  memcpy(message + at, kBlock, (size_t)block);
  at += block;
  message[at++] = 0x1C; /* FS */
  message[at++] = 0x03; /* ETX */
  message[at++] = 0x0D; /* CR */
  return at;
}

int main(int argc, char** argv) {
  static char message[AUTHLINK_MAX_MESSAGE_LENGTH];
  static char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  int length;
  int result;

  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s ADDRESS PORT [MESSAGE]\n", argv[0]);
    return 2;
  }
  if (argc > 3) {
    length = (int)strlen(argv[3]);
    if (length > AUTHLINK_MAX_MESSAGE_LENGTH) {
      fprintf(stderr, "message too long (at most %d bytes)\n", AUTHLINK_MAX_MESSAGE_LENGTH);
      return 2;
    }
    memcpy(message, argv[3], (size_t)length);
  } else {
    length = SampleApproval(message);
  }

  result = RequestApproval(argv[1], atoi(argv[2]), kKind2, message, length,
                           reply, kReceiveTimeout, 0);
  if (result > 0) {
    /* The reply starts the buffer; zero bytes fill it up to the sealed length. */
    printf("completed: %d-byte sealed reply\nreply: ", result);
    PrintEscaped(stdout, reply);
    fputs("\nlast reply (GetRecvMsg): ", stdout);
    PrintEscaped(stdout, GetRecvMsg());
    fputc('\n', stdout);
    return 0;
  }
  if (result < 0) {
    /* The request never left: too long to seal, or the send failed. */
    fputs("request not sent: ", stderr);
    PrintEscaped(stderr, reply);
    fputc('\n', stderr);
    return 1;
  }
  /* result 0: the transaction failed. The buffer holds the local error reply,
   * "LX" and a Korean text that names the failing step; the text is empty when
   * the key exchange could not be encrypted (settings), the reply could not be
   * unsealed or the acknowledgement failed without a socket error. A reply
   * that arrived before a failed acknowledgement is not shown, and the library
   * has already sent the reversal where one was due. */
  if (strncmp(reply, "LX", 2) == 0) {
    fputs("transaction failed: ", stderr);
    if (reply[2] != '\0') PrintCp949(stderr, reply + 2);
    else fputs("(no detail; see the lines above, if any)", stderr);
    fputc('\n', stderr);
  } else {
    fprintf(stderr, "transaction failed\n");
  }
  /* The outcome record says whether the host may have acted on the request,
   * and what became of the reversal. */
  {
    static const char* const kOutcomes[] = {"none", "completed", "refused", "not connected",
                                            "not sent", "no reply (the host may have acted)",
                                            "unacknowledged"};
    static const char* const kReversals[] = {"none due", "delivered", "pending in the journal",
                                             "lost", "empty message sent"};
    AuthlinkOutcome outcome;
    if (AuthlinkGetOutcome(&outcome, (int)sizeof outcome) == 0 && outcome.outcome >= 0 &&
        outcome.outcome <= AUTHLINK_OUTCOME_UNACKNOWLEDGED && outcome.reversal >= 0 &&
        outcome.reversal <= AUTHLINK_REVERSAL_EMPTY) {
      fprintf(stderr, "outcome: %s, reversal: %s\n", kOutcomes[outcome.outcome],
              kReversals[outcome.reversal]);
    }
  }
  return 1;
}
