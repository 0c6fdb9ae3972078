/*
 * authlink: carries one card transaction at a time to the payment network's
 * approval server.
 *
 * Contract
 * --------
 * - One call is one transaction on one TCP connection: connect, a fresh
 *   16-digit session key sent under the server's RSA public key, the request
 *   and the reply as SEED-sealed frames, then ACK from us and EOT from the
 *   server. Everything runs on the caller's thread; nothing is started,
 *   kept open or allocated between calls.
 * - Every buffer belongs to the caller. ReplyBuffer must hold at least
 *   AUTHLINK_REPLY_BUFFER_SIZE (2049) bytes: a reply is at most 2048 bytes
 *   and the entry points clear its first 1024 bytes before anything else.
 * - The library keeps one module-wide copy of the last reply (LastReply,
 *   2049 bytes, see GetRecvMsg), and for each thread the outcome of that
 *   thread's last call (see AuthlinkGetOutcome). Calls may overlap, from
 *   threads or from processes: the cached settings and the reversal journal
 *   are locked. LastReply is written in turn at the end of each call and
 *   shows the last one written; a caller that overlaps calls reads its own
 *   reply from its ReplyBuffer and its own outcome from AuthlinkGetOutcome.
 * - The server's public key, and the opt-in reversal journal and trace, are
 *   deployment settings, taken from the settings file named by the
 *   environment variable AUTHLINK_CONFIG, or "authlink.conf" in the current
 *   directory when it is unset or empty; docs/settings.md lists them. A
 *   changed settings or key file is read at the next transaction.
 *   The settings and the server key are read before any connection is made:
 *   a missing or malformed setting (a journal in a folder that is missing
 *   or cannot be written included) fails the call without connecting
 *   (result 0, ReplyBuffer "LX" alone, outcome NOT_SENT) and writes one
 *   English line to stderr naming the file, the line and the problem, never
 *   a key value. Every line the library writes to stderr starts with
 *   "authlink: ", but for the cipher wrappers' "ERROR : ..." lines.
 *   A trace that cannot be written changes nothing of a call; the first
 *   such failure in a process writes one English line to stderr.
 *
 * Results of RequestApproval / RequestApproval2
 * ---------------------------------------------
 *   N > 0  the transaction completed: N is the sealed reply's frame length
 *          (a multiple of 16). ReplyBuffer holds the first N bytes of the
 *          unsealed reply: the reply text, then zero bytes up to N.
 *    0     the transaction failed. ReplyBuffer begins with the local error
 *          reply: "LX" followed by one of the texts below (CP949 bytes,
 *          "%d" being the Winsock error code) or by nothing, then zero bytes.
 *   -1     the request could not be sealed or sent, or was refused before
 *          any connection: ReplyBuffer begins with "send error!!".
 *
 *   The texts are shown here in UTF-8; in ReplyBuffer they are CP949 bytes.
 *
 *   failing step      ReplyBuffer begins with
 *   connect           "LX연결 실패 : %d", "LX" "Winsock 오류 : %d" (no socket)
 *   settings          "LX" alone, without a connection (see above)
 *   key exchange      "LX" "Winsock 전송 오류 : %d", or "LX" alone when the
 *                     RSA encryption or the random source failed
 *   reply receive     "LX" "Winsock 수신 오류 : %d",
 *                     "LX" "Winsock 수신 오류(EOF 수신)" (server closed), or
 *                     "LX" alone when unsealing failed (its line on stderr:
 *                     "ERROR : SEED_DecFinal() error!!" and the like)
 *   ACK send          "LX" alone
 *   EOT wait          "LX" "Winsock 수신 오류 : %d" (error or 3 s time-out);
 *                     "LX" alone when another byte or none came
 *   After a failed ACK send or EOT wait the library may send a reversal
 *   (cancellation) of the transaction on a second connection by itself; the
 *   result stays 0 and ReplyBuffer keeps the local error reply. The outcome
 *   record says what became of it (see AuthlinkGetOutcome).
 *   Only the local error reply is shown: no status text follows it.
 *
 *   Codes read as on Windows: 10061 refused, 10060 time-out (also a
 *   blocking connect given up after about 21 s), 10054 reset, and so on.
 *
 * Refused before anything is sent (result -1, "send error!!"):
 *   - MessageLength below 0 or above 2030 (the request would not fit one
 *     sealed frame), or Message null with a nonzero MessageLength;
 *   - MessageKind 4 whose code (Message bytes 5-6) is neither "NC" nor
 *     "NA", whose block text has no FS after it, has 1600 or more
 *     characters or is not valid base64, or whose FS and the two bytes after
 *     it do not lie inside MessageLength. Message is left untouched then.
 * A null ReplyBuffer: -1, nothing is written and LastReply stays as it was.
 * Failing as a connect failure ("LX연결 실패 : 10049"): a ServerAddress
 *   that is null, longer than 15 characters or not a dotted-decimal IPv4
 *   address (four numbers 0-255). Names are never resolved.
 * Failing as a receive error ("LX" "Winsock 수신 오류 : 10040"): a reply
 *   whose six-digit length field, read like atoi, is above 2048, negative or
 *   zero.
 *
 * The reversal journal (opt-in)
 * -----------------------------
 * Without reversal_journal in the settings a reversal whose own connection
 * fails is abandoned (outcome reversal LOST, with one English line on
 * stderr) and nothing is remembered. With it, a due reversal is stored
 * before its connection is attempted and removed once the host's sealed
 * reply to it has come; one not delivered stays (reversal PENDING). At most
 * 64 entries: a reversal that would be the 65th is LOST, no older entry is
 * dropped for it; an empty reversal and one too long to be sealed are never
 * kept. After a failed file operation the outcome says what the file holds
 * (PENDING when the entry is in it, LOST when not), with one line on stderr.
 * At the start of every request call that passes the argument checks (and
 * on demand, AuthlinkSendPendingReversals), the pending entries are
 * delivered oldest first, each on its own connection, until the first
 * failure; the round never touches the result, ReplyBuffer or LastReply.
 * Delivery is at least once: overlapping calls (any thread, any process)
 * never send one entry at the same time, but a process that dies between
 * the host's reply and the removal sends that reversal again later. The
 * host must treat a repeated reversal as the same cancellation.
 * docs/reversal-journal.md tells what an entry holds, how the file is kept
 * and how a damaged one is set aside.
 *
 * How long a call can block
 * -------------------------
 * With ReceiveTimeout R > 0 seconds and C = 6 s with ConnectRetry on, about
 * 21 s with it off, a call without a journal returns within 2C + 4R + 3 s:
 * 15 s + 4R with ConnectRetry, 45 s + 4R without. A journal's round adds up
 * to 21 s + 2Re for each entry tried (at most the 64 pending, Re being that
 * entry's own ReceiveTimeout), and each journal operation (5 in a call, 2
 * more for each entry delivered) and each trace line up to 2 s of waiting
 * for the file's locks; a lock not had by then makes the journal unusable
 * for that operation (the round ends, a reversal not stored is LOST) and
 * skips the trace line. With R of 0 or less the receives have no limit, and
 * neither has the call. docs/integrating.md shows how the bound is made up.
 */
#ifndef AUTHLINK_H
#define AUTHLINK_H

/* AUTHLINK_VERSION_MAJOR, _MINOR, _PATCH (numbers) and _TEXT ("MAJOR.MINOR.PATCH"):
   the version of the library this header came with, generated by its build. */
#include "authlink_version.h"

#if defined(_WIN32)
#  if defined(AUTHLINK_BUILDING_LIBRARY)
#    define AUTHLINK_API __declspec(dllexport)
#  else
#    define AUTHLINK_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define AUTHLINK_API __attribute__((visibility("default")))
#else
#  define AUTHLINK_API
#endif

/* Size of ReplyBuffer and of LastReply: 2048 bytes and a terminator. */
#define AUTHLINK_REPLY_BUFFER_SIZE 2049
/* Longest Message accepted. */
#define AUTHLINK_MAX_MESSAGE_LENGTH 2030

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Runs one transaction.
 *   ServerAddress   dotted-decimal IPv4 text, at most 15 characters
 *   ServerPort      TCP port (its low 16 bits); for MessageKind 1 its
 *                   parity also selects the reversal's message form
 *   MessageKind     1, 2 or 3: the message family (it matters only for the
 *                   reversal); 4: a kind-2 message whose binary block is
 *                   given as base64 text: Message is rewritten in place into
 *                   the kind-2 form (decoded block behind its 16-bit
 *                   big-endian length, length digits renewed) and sent as
 *                   kind 2; any other value: sent alike, never reversed
 *   Message         MessageLength bytes, as the terminal formatted them; the
 *                   request sent is the byte "2" followed by them
 *   ReplyBuffer     AUTHLINK_REPLY_BUFFER_SIZE bytes, out (see above)
 *   ReceiveTimeout  receive time limit in seconds (0 or less: none), for the
 *                   length field and for the body of a reply frame each as a
 *                   whole; the EOT wait always has 3 s
 *   ConnectRetry    0: one blocking connect; otherwise up to 12 attempts
 *                   500 ms apart (about 6 s when the server refuses); an
 *                   attempt still under way is taken the moment it connects
 * Clears LastReply first, then copies into it what ReplyBuffer holds: the
 * first N bytes after success, else the text up to its first zero byte.
 * Returns N, 0 or -1 as described above.
 */
AUTHLINK_API int RequestApproval(const char* ServerAddress, int ServerPort, int MessageKind,
                                 char* Message, int MessageLength, char* ReplyBuffer,
                                 int ReceiveTimeout, int ConnectRetry);

/*
 * The same transaction; Ignored is never read. LastReply is not cleared
 * first: after a failed call the new text is copied over the start of the
 * old one without a terminator, so the end of a longer earlier text stays
 * visible behind it.
 */
AUTHLINK_API int RequestApproval2(void* Ignored, const char* ServerAddress, int ServerPort,
                                  int MessageKind, char* Message, int MessageLength,
                                  char* ReplyBuffer, int ReceiveTimeout, int ConnectRetry);

/*
 * The module's LastReply (AUTHLINK_REPLY_BUFFER_SIZE bytes, read as a text):
 * what the last request call copied there; empty before the first call.
 * Valid until the next request call.
 */
AUTHLINK_API const char* GetRecvMsg(void);

/*
 * The outcome of the last request call
 * ------------------------------------
 * What the result and ReplyBuffer cannot tell: how far the transaction got,
 * whether the host may have acted on it, and what became of its reversal.
 * Each thread has its own record, as it has its own errno: written at the
 * end of every RequestApproval / RequestApproval2 call (the -1 cases
 * included) and every AuthlinkSendPendingReversals call made on that
 * thread, and read only by that thread. A thread that has made none of
 * these calls reads outcome NONE. LastReply (GetRecvMsg) stays module-wide.
 */
typedef struct AuthlinkOutcome {
    int outcome;           /* AUTHLINK_OUTCOME_* */
    int error_code;        /* Winsock-style code of the failing step; 0 when none */
    int message_kind;      /* the kind sent: 2 after a kind-4 rewrite */
    int message_length;    /* Message's length as sent (after a kind-4 rewrite) */
    int reversal;          /* AUTHLINK_REVERSAL_* */
    int pending_reversals; /* journal entries still undelivered; -1 without a journal */
} AuthlinkOutcome;

/* outcome */
#define AUTHLINK_OUTCOME_NONE           0 /* no request call yet on this thread,
                                             or AuthlinkSendPendingReversals */
#define AUTHLINK_OUTCOME_COMPLETED      1 /* result N > 0 */
#define AUTHLINK_OUTCOME_REFUSED        2 /* result -1 before any connection: bad
                                             arguments, kind-4 refusals, message
                                             too long, null ReplyBuffer */
#define AUTHLINK_OUTCOME_NOT_CONNECTED  3 /* the connect failed: nothing was sent */
#define AUTHLINK_OUTCOME_NOT_SENT       4 /* the request frame did not leave the
                                             terminal whole: the settings, the
                                             server key, RSA, the random source,
                                             the key frame's send, the sealing or
                                             the request frame's own send failed
                                             (the last two give result -1) */
#define AUTHLINK_OUTCOME_NO_REPLY       5 /* the request frame was sent but no
                                             usable reply came (receive error,
                                             EOF, time-out, bad length field,
                                             unsealing failed): the host may have
                                             acted on it */
#define AUTHLINK_OUTCOME_UNACKNOWLEDGED 6 /* a reply came but the ACK send or the
                                             EOT wait failed; reversal says what
                                             followed */

/* reversal */
#define AUTHLINK_REVERSAL_NONE      0 /* none was due: not UNACKNOWLEDGED, the
                                         refusal mark, a kind without reversal,
                                         a kind-3 reply without "00" */
#define AUTHLINK_REVERSAL_DELIVERED 1 /* the reversal's connection received the
                                         host's sealed reply frame */
#define AUTHLINK_REVERSAL_PENDING   2 /* not delivered, and kept in the journal */
#define AUTHLINK_REVERSAL_LOST      3 /* not delivered and not kept (no journal
                                         configured, journal full or
                                         unwritable); one English line on
                                         stderr says so */
#define AUTHLINK_REVERSAL_EMPTY     4 /* the builder made no reversal for the
                                         transaction code; the empty sealed
                                         message went out; never journaled */

/*
 * error_code: the code in the failing step's text ("연결 실패 : 10061" gives
 * 10061); for a failed ACK send the socket's own code; 0 for the steps that
 * write no code (EOF, unsealing, another byte instead of EOT, the settings).
 *
 * Retrying a kind-4 transaction: a kind-4 call rewrites Message in place
 * into its kind-2 form before anything is sent. To send the same request
 * again, call with MessageKind = message_kind (2) and MessageLength =
 * message_length of this record, and the same buffer. A retry with kind 4
 * and the same buffer is wrong: it decodes the already decoded block again
 * and sends a corrupted request (or is refused). When the kind-4 call was
 * REFUSED, Message is untouched and message_kind stays 4.
 *
 * pending_reversals is also -1 for a call that never read its settings (a
 * REFUSED call, or settings that cannot be read).
 *
 * After AuthlinkSendPendingReversals the record holds outcome NONE, reversal
 * NONE, zero in the other fields and pending_reversals as that call returned.
 *
 * Copies the calling thread's record into *out. Returns 0, or -1 (nothing
 * written) when out is null or size is smaller than sizeof(AuthlinkOutcome).
 * Later versions only append fields.
 */
AUTHLINK_API int AuthlinkGetOutcome(AuthlinkOutcome* out, int size);

/*
 * Tries to deliver every pending journal entry now, as a request call does
 * before its transaction. Returns how many are still pending, or -1 when no
 * journal is configured or it is unusable; -1 always comes with one English
 * line on stderr naming the settings file or the journal and the problem.
 * Writes the calling thread's outcome record (see AuthlinkGetOutcome).
 */
AUTHLINK_API int AuthlinkSendPendingReversals(void);

#ifdef __cplusplus
}
#endif

#endif
