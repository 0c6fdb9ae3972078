// End-to-end transactions through the exports against the reference server,
// whose RSA and SEED are OpenSSL's.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include "authlink.h"
#include "tests/support/approval_harness.h"
#include "tests/support/pretend_wait_clock.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;

authlink_sim::Script Playing(ReplyFault fault, EotMode eot = EotMode::kSend) {
  authlink_sim::Script script;
  script.fault = fault;
  script.eot = eot;
  return script;
}

authlink_sim::Script Replying(const std::string& reply) {
  authlink_sim::Script script;
  // The reply is captured by value because the server calls this function after Replying has
  // returned.
  script.reply = [reply](const std::string&) { return reply; };
  return script;
}

TEST_F(ApprovalTest, CompletedTransactionGivesFrameLengthAndZeroPaddedReply) {
  const std::string reply(40, 'R');
  Script(Replying(reply));
  // The result is the length of the reply's encrypted frame, not of its text: 40 bytes are padded
  // to the next multiple of 16, which is 48. The 8 padding bytes reach the caller as zeros.
  EXPECT_EQ(Request(2, kMessage), 48);
  EXPECT_EQ(ReplyBytes(48), reply + std::string(8, '\0'));
  EXPECT_EQ(std::string(GetRecvMsg()), reply);

  ASSERT_TRUE(server_->WaitForRecords(1, 60000));
  authlink_sim::Record record = server_->Records()[0];
  EXPECT_EQ(record.key_frame.size(), 135u);
  // The first six digits, 000129, count what follows them: the "2" and 128 more bytes. With the
  // digits themselves that makes the 135 bytes above.
  EXPECT_EQ(record.key_frame.substr(0, 7), "0001292");
  // SEED takes a 128-bit key, so the key text has 16 characters, each of them a decimal digit.
  ASSERT_EQ(record.key_text.size(), 16u);
  EXPECT_EQ(record.key_text.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(record.request, "2" + kMessage);
  // "2" and 37 bytes seal to 48 bytes.
  EXPECT_EQ(record.request_frame.substr(0, 6), "000048");
  EXPECT_TRUE(record.ack_seen);
  EXPECT_EQ(record.ack_byte, 0x06);
  EXPECT_TRUE(record.eot_sent);
}

TEST_F(ApprovalTest, EveryConnectionDrawsItsOwnKey) {
  constexpr int kConnections = 24;
  for (int i = 0; i < kConnections; ++i) ASSERT_GT(Request(1, kMessage), 0);
  ASSERT_TRUE(server_->WaitForRecords(kConnections, 60000));
  // A set keeps equal keys once, so a single repeated key would leave fewer than 24 entries.
  std::set<std::string> keys;
  for (const auto& record : server_->Records()) keys.insert(record.key_text);
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kConnections));
}

TEST_F(ApprovalTest, KindsOutsideTheFamiliesRunLikeTheOthers) {
  EXPECT_EQ(Request(7, kMessage), 48);
  EXPECT_EQ(ReplyText(), kMessage);  // the canned reply echoes the message
}

TEST_F(ApprovalTest, ReplyWrittenOneBytePerSendIsReadWhole) {
  authlink_sim::Script script = Replying(std::string(100, 'b'));
  script.one_byte_per_send = true;
  Script(script);
  // 100 bytes pad to seven blocks of 16, which is 112. Since the server sends them singly, a
  // client that took one receive for the whole reply would stop short.
  EXPECT_EQ(Request(2, kMessage), 112);
  EXPECT_EQ(ReplyText(), std::string(100, 'b'));
}

TEST_F(ApprovalTest, BytesAfterEotAreIgnored) {
  Script(Playing(ReplyFault::kNone, EotMode::kSendWithExtra));
  EXPECT_EQ(Request(2, kMessage), 48);
}

// Failures after the reply arrived, each with what the caller must see.
struct FailureCase {
  const char* name;
  ReplyFault fault;
  // Put to use by the kLengthField rows, as the six characters of the reply's length; the other
  // rows leave it empty.
  const char* length_field;
  EotMode eot;
  // Empty where the caller gets the bare "LX" with no explanation.
  const char* expected_utf8;  // text behind "LX"
  const char* stderr_line;    // expected on stderr, or null
};

// Named in test output (and no byte dump of the record's padding).
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ApprovalFailureTest : public ApprovalTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// Kind 7 is used because a failed acknowledgement of that kind sets off no automatic reversal, so
// the rows that spoil the EOT cause no second connection.
TEST_P(ApprovalFailureTest, CallerSeesTheLocalErrorReplyAlone) {
  const FailureCase& c = GetParam();
  authlink_sim::Script script = Playing(c.fault, c.eot);
  script.length_field = c.length_field;
  Script(script);
  ::testing::internal::CaptureStderr();
  int result = Request(7, kMessage);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError(c.expected_utf8));
  EXPECT_EQ(std::string(GetRecvMsg()), LocalError(c.expected_utf8));
  if (c.stderr_line != nullptr) {
    EXPECT_EQ(errors, c.stderr_line);
  } else {
    // Rows without a line of their own still check stderr, so an unexpected message fails them
    // too.
    EXPECT_EQ(errors, "");
  }
}

// The numbers in the texts are Winsock's: 10060 is a time-out and 10040 a message too long. Too
// large, negative, non-numeric and zero lengths all end as 10040. A body that cannot be decrypted
// gives the bare "LX" and a line on stderr, while a missing EOT is explained only when the wait
// ran out, not when the server closed or sent another byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApprovalFailureTest,
    ::testing::Values(
        FailureCase{"ServerClosesInsteadOfEot", ReplyFault::kNone, "", EotMode::kClose, "",
                    nullptr},
        FailureCase{"OtherByteInsteadOfEot", ReplyFault::kNone, "", EotMode::kOtherByte, "",
                    nullptr},
        FailureCase{"NoEotWithinThreeSeconds", ReplyFault::kNone, "", EotMode::kSilent,
                    "Winsock 수신 오류 : 10060", nullptr},
        FailureCase{"BadPadding", ReplyFault::kBadPadding, "", EotMode::kSend, "",
                    "ERROR : SEED_DecFinal() error!!\n"},
        FailureCase{"BodyNotWholeBlocks", ReplyFault::kNotBlockMultiple, "", EotMode::kSend, "",
                    "ERROR : SEED_DecFinal() error!!\n"},
        FailureCase{"LengthFieldTooLarge", ReplyFault::kLengthField, "999999", EotMode::kSend,
                    "Winsock 수신 오류 : 10040", nullptr},
        FailureCase{"LengthFieldJustTooLarge", ReplyFault::kLengthField, "002049",
                    EotMode::kSend, "Winsock 수신 오류 : 10040", nullptr},
        FailureCase{"LengthFieldNegative", ReplyFault::kLengthField, "-00001", EotMode::kSend,
                    "Winsock 수신 오류 : 10040", nullptr},
        FailureCase{"LengthFieldNotDigits", ReplyFault::kLengthField, "00ab12", EotMode::kSend,
                    "Winsock 수신 오류 : 10040", nullptr},
        FailureCase{"LengthFieldZero", ReplyFault::kLengthField, "000000", EotMode::kSend,
                    "Winsock 수신 오류 : 10040", nullptr}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ApprovalTest, EotAfterFourSecondsIsTooLate) {
  authlink_sim::Script script = Playing(ReplyFault::kNone, EotMode::kDelayed);
  // One second beyond the three-second EOT wait, so the EOT is sent but comes too late to count.
  script.eot_delay_ms = 4000;
  Script(script);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Request(7, kMessage), 0);
  // The wait, not the delay, ends the call: the time-out shows it, as the
  // EOT would have come within a longer wait.
  EXPECT_GE(SecondsSince(start), 2.9);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
}

TEST_F(ApprovalTest, ReplyTimeOutFollowsReceiveTimeout) {
  Script(Playing(ReplyFault::kNeverAnswer));
  Clock::time_point start = Clock::now();
  // The last argument is the receive timeout in seconds. With 1 the call has to end after about a
  // second, which the two limits below enclose.
  EXPECT_EQ(Request(2, kMessage, 0, false, 1), 0);
  double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 4.5);  // short of the 5 s limit of the other calls
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
}

TEST_F(ApprovalTest, ServerClosingAfterTheKeyFrameFailsTheReceive) {
  Script(Playing(ReplyFault::kCloseAfterKeyFrame));
  EXPECT_EQ(Request(2, kMessage), 0);
  // Whether the peer's reset or its close is seen first is the kernel's race.
  std::string text = ReplyText();
  // 10054 is Winsock's code for a connection reset by the peer; the other text reports an orderly
  // close, where the receive finds the end of the stream.
  EXPECT_TRUE(text == LocalError("Winsock 수신 오류(EOF 수신)") ||
              text == LocalError("Winsock 수신 오류 : 10054"))
      << text;
}

TEST_F(ApprovalTest, ServerResettingBeforeTheClientSendsNeverKillsTheProcess) {
  Script(Playing(ReplyFault::kCloseAtAccept));
  // How far the client gets before the reset arrives differs from run to run, so several rounds
  // are played. On POSIX systems writing to a reset socket raises SIGPIPE, which ends the process
  // by default, so reaching the end of the loop is part of the test.
  for (int i = 0; i < 5; ++i) {
    int result = Request(2, kMessage);
    std::string text = ReplyText();
    // A result of -1 goes with the plain send error text; the other failures return 0 and a local
    // error reply that names the step that failed.
    if (result == -1) {
      EXPECT_EQ(text, "send error!!");
    } else {
      EXPECT_EQ(result, 0);
      // The reset may already end the connect's own wait.
      EXPECT_TRUE(text == LocalError("연결 실패 : 10054") ||
                  text == LocalError("Winsock 전송 오류 : 10054") ||
                  text == LocalError("Winsock 수신 오류 : 10054") ||
                  text == LocalError("Winsock 수신 오류(EOF 수신)"))
          << text;
    }
  }
}

// The ACK send fails when the reset is there first, else the EOT wait sees
// it: either way the acknowledgement failed.
TEST_F(ApprovalTest, ResetBeforeTheAckFailsTheAcknowledgement) {
  Script(Playing(ReplyFault::kResetAfterReply));
  EXPECT_EQ(Request(7, kMessage), 0);
  std::string text = ReplyText();
  // 10053 is Winsock's code for a connection aborted on the local side, 10054 for one reset by the
  // peer. Which of the three replies appears depends on timing.
  EXPECT_TRUE(text == "LX" || text == LocalError("Winsock 수신 오류 : 10054") ||
              text == LocalError("Winsock 수신 오류 : 10053"))
      << text;
}

TEST_F(ApprovalTest, RefusedConnectWithoutRetryFailsAtOnce) {
  const int refusing = RefusingPort();
  PretendWaitClock clock;
  EXPECT_EQ(RequestTo("127.0.0.1", refusing), 0);
  EXPECT_TRUE(clock.asked().empty());  // no wait at all
  // 10061 is Winsock's code for a refused connection.
  EXPECT_EQ(ReplyText(), LocalError("연결 실패 : 10061"));
}

TEST_F(ApprovalTest, RefusedConnectWithRetryGivesUpAfterTwelveWaits) {
  const int refusing = RefusingPort();
  Clock::time_point start = Clock::now();
  EXPECT_EQ(RequestTo("127.0.0.1", refusing, 1), 0);
  double seconds = SecondsSince(start);
  // Twelve times 500 ms is 6 s; the 0.05 s below that allows for waits that end a fraction of a
  // tick early. The upper limit is wide because this test runs on the real clock and the machine
  // may be loaded.
  EXPECT_GE(seconds, 5.95);  // twelve waits of 500 ms
  EXPECT_LT(seconds, 60.0);
  EXPECT_EQ(ReplyText(), LocalError("연결 실패 : 10061"));
}

TEST_F(ApprovalTest, RetryReachesAListenerThatAppearsLate) {
  authlink_sim::Server late(TestPrivateKeyPem());
  // Bound but not yet listening, the server holds its port while connects to it are refused, which
  // is what makes the client retry.
  ASSERT_TRUE(late.Bind(0, nullptr));
  // It comes up once the retry's waits have let 2 s pass, however slowly the
  // attempts themselves run.
  bool listening = false;
  // The callback runs as the pretended time advances, and the flag keeps it from calling Listen
  // again after a success. It refers to late and listening, so the clock is declared after both
  // and is destroyed before them.
  PretendWaitClock clock(0, [&](std::uint32_t elapsed) {
    if (elapsed >= 2000 && !listening) listening = late.Listen(nullptr);
  });
  char message[] = "0004TEST";
  int result = RequestApproval("127.0.0.1", late.port(), 2, message, 8, reply_, 5, 1);
  EXPECT_TRUE(listening);
  // The eight bytes echoed by the server pad to one block of 16.
  EXPECT_EQ(result, 16);
  EXPECT_EQ(ReplyText(), "0004TEST");
  // Which attempt reaches it: the connect loop's own tests.
  EXPECT_GE(clock.elapsed(), 2000u);
}

TEST_F(ApprovalTest, AddressesThatAreNotDottedDecimalFailAsConnectFailures) {
  // In turn: five parts, a part above 255, a part of four digits, a host name, nothing at all, a
  // long run of digits without dots, and a trailing space. 10049 is Winsock's code for an address
  // that is not available.
  for (const char* address : {"127.0.0.1.5", "300.0.0.1", "127.0.0.0001", "localhost", "",
                              "1234567890123456789", "127.0.0.1 "}) {
    char message[] = "0004TEST";
    EXPECT_EQ(RequestApproval(address, server_->port(), 2, message, 8, reply_, 5, 0), 0)
        << address;
    EXPECT_EQ(ReplyText(), LocalError("연결 실패 : 10049")) << address;
  }
  // The calls use the port of a running server, so an address read too leniently, such as the one
  // with the trailing space, would leave a record here.
  EXPECT_EQ(server_->Records().size(), 0u);
}

TEST_F(ApprovalTest, OversizedMessageIsRefusedAsASendError) {
  // With the kind in front this makes 2031 bytes, which pad to 2032. One byte more fills the last
  // block, and as padding always adds something, the frame would grow to 2048 bytes.
  std::string longest(2030, 'm');
  EXPECT_EQ(Request(2, longest), 2032);
  EXPECT_EQ(Request(2, longest + "m"), -1);
  EXPECT_EQ(ReplyText(), "send error!!");
  EXPECT_EQ(std::string(GetRecvMsg()), "send error!!");
  ASSERT_TRUE(server_->WaitForRecords(1, 60000));
  // The one record belongs to the first call; the refused message leaves none.
  EXPECT_EQ(server_->Records().size(), 1u);
}

TEST_F(ApprovalTest, LastReplyOfTheTwoEntryPoints) {
  const std::string earlier(60, 'E');
  // Connections are counted from 0. The second and fourth close instead of sending EOT and so
  // fail; the third answers with 40 bytes where the others answer with 60.
  server_->SetScript([&](int index) {
    authlink_sim::Script script;
    script.reply = [index, earlier](const std::string&) {
      return index == 2 ? std::string(40, 'n') : earlier;
    };
    if (index == 1 || index == 3) script.eot = EotMode::kClose;
    return script;
  });
  ASSERT_EQ(Request(2, kMessage), 64);
  EXPECT_EQ(std::string(GetRecvMsg()), earlier);
  // A failure through RequestApproval2 copies "LX" over the earlier text.
  EXPECT_EQ(Request(7, kMessage, 0, true), 0);
  // Just two bytes are replaced, so the other 58 of the earlier text still show behind "LX".
  EXPECT_EQ(std::string(GetRecvMsg()), "LX" + earlier.substr(2));
  // A success copies its N bytes, zeros included.
  EXPECT_EQ(Request(7, kMessage, 0, true), 48);
  // The 48 copied bytes end in 8 zeros, so the text stops after 40 characters even though the
  // earlier reply was longer.
  EXPECT_EQ(std::string(GetRecvMsg()), std::string(40, 'n'));
  // RequestApproval clears first.
  ASSERT_EQ(Request(7, kMessage), 0);
  EXPECT_EQ(std::string(GetRecvMsg()), "LX");
}

TEST_F(ApprovalTest, ReplyBufferIsClearedOnlyInItsFirst1024Bytes) {
  EXPECT_EQ(Request(2, kMessage), 48);
  EXPECT_EQ(ReplyBytes(1024).substr(48), std::string(1024 - 48, '\0'));
  // The first byte beyond the cleared part still has its earlier fill value.
  EXPECT_EQ(reply_[1024], 0x5A);
}

// Kind 4 goes out rewritten to kind 2.
TEST_F(ApprovalTest, KindFourIsSentRewritten) {
  std::string message = "0000 NA" + std::string(219, 'x') + "??" + "QUJD" + "\x1c\x03\x0d";
  ASSERT_EQ(message.size(), 235u);
  EXPECT_GT(Request(4, message), 0);
  ASSERT_TRUE(server_->WaitForRecords(1, 60000));
  std::string expected = "0230 NA" + std::string(219, 'x') + std::string("\x00\x03", 2) +
                         "ABC" + "\x1c\x03\x0d";
  EXPECT_EQ(server_->Records()[0].request, "2" + expected);
}

TEST_F(ApprovalTest, KindFourThatCannotBeRewrittenIsNotSent) {
  char message[] = "0000 XX no block here";
  std::string before = message;
  EXPECT_EQ(RequestApproval("127.0.0.1", server_->port(), 4, message, sizeof message - 1, reply_,
                            5, 0),
            -1);
  EXPECT_EQ(ReplyText(), "send error!!");
  // A rewrite that fails must leave the caller's buffer as it was, without a half-changed message.
  EXPECT_EQ(std::string(message), before);
  // Nothing should arrive, so the wait always runs to its end and is kept short.
  EXPECT_FALSE(server_->WaitForRecords(1, 200));
}

// The server key as a setting.
TEST_F(ApprovalTest, KeyFromPkcs1PemAndFromHexNumbers) {
  // The settings name the file without a folder, so it has to be found beside the settings file.
  folder_->Write("rsa.pem", authlink_sim::PublicKeyPemOf(TestPrivateKeyPem(), false));
  folder_->Write("authlink.conf", "# PKCS #1 form\nserver_public_key = rsa.pem\n");
  EXPECT_EQ(Request(2, kMessage), 48);
  std::string modulus, exponent;
  ASSERT_TRUE(authlink_sim::PublicNumbersHexOf(TestPrivateKeyPem(), &modulus, &exponent));
  // This form also has CRLF line ends and two extra zeros in front of the exponent, and both have
  // to be accepted.
  folder_->Write("authlink.conf", "server_public_key_modulus = " + modulus +
                                      "\r\nserver_public_key_exponent = 00" + exponent + "\r\n");
  EXPECT_EQ(Request(2, kMessage), 48);
}

TEST_F(ApprovalTest, MissingSettingsFailTheKeyExchangeWithOneLine) {
  std::string conf = folder_->path() + "/absent.conf";
  // Points the library at a file that does not exist; the error line must repeat this path as
  // given.
  setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Request(2, kMessage), 0);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReplyText(), "LX");
  EXPECT_EQ(errors, "authlink: settings file \"" + conf + "\": cannot be opened\n");
}

// An RSAPublicKey whose modulus has 1025 bits, laid out by hand (making a
// real key that long takes long under memcheck).
std::string OversizedPkcs1Pem() {
  // The leading 0x01 adds one bit to 128 full bytes: 1 + 1024 = 1025. Its top bit is clear, so DER
  // needs no extra zero byte to keep the number positive.
  std::string modulus = std::string("\x01", 1) + std::string(128, '\xC5');
  // 0x02 is DER's INTEGER tag, the first 0x81 says that one length byte follows, and the second is
  // that length, 129.
  std::string integer = std::string("\x02\x81\x81", 3) + modulus;
  std::string body = integer + std::string("\x02\x01\x03", 3);
  // The body has 132 bytes of modulus and 3 of exponent, 135 in all. That is above 127, so the
  // SEQUENCE needs the long length form, and below 256, so one length byte holds it.
  std::string der = std::string("\x30\x81", 2) + static_cast<char>(body.size()) + body;
  unsigned char text[512];
  // The 138 bytes become 184 Base64 characters and a terminating zero, well within the buffer. The
  // returned length leaves out that zero, and the text is a single line.
  int length = EVP_EncodeBlock(text, reinterpret_cast<const unsigned char*>(der.data()),
                               static_cast<int>(der.size()));
  return "-----BEGIN RSA PUBLIC KEY-----\n" + std::string(reinterpret_cast<char*>(text), length) +
         "\n-----END RSA PUBLIC KEY-----\n";
}

TEST_F(ApprovalTest, MalformedKeySettingNamesFileAndLine) {
  struct Case {
    std::string conf;
    std::string problem;
  };
  const Case cases[] = {
      {"\nserver_public_key = absent.pem\n", "line 2: server_public_key \"absent.pem\": cannot be opened"},
      {"server_public_key_modulus = 12G4\nserver_public_key_exponent = 3\n",
       "line 1: server_public_key_modulus is not hexadecimal"},
      {"server_public_key_modulus = C1\n", "server_public_key_exponent is missing"},
      {"server_key = x\n", "line 1: unknown setting name \"server_key\""},
      {"server_public_key = a.pem\nserver_public_key = b.pem\n",
       "line 2: server_public_key is set twice (first on line 1)"},
      {"server_public_key_exponent = 3\nserver_public_key = big.pem\nserver_public_key_modulus = 5\n",
       "line 2: server_public_key and server_public_key_modulus are both given"},
      {"server_public_key = garbage.pem\n",
       "line 1: server_public_key \"garbage.pem\": no BEGIN PUBLIC KEY or BEGIN RSA PUBLIC KEY block"},
      {"server_public_key = big.pem\n",
       "line 1: server_public_key \"big.pem\": modulus or exponent longer than 1024 bits"},
  };
  // Of the files named in the cases only these two are written. The setting given twice names
  // a.pem and b.pem, which do not exist, so the repetition must be noticed before either is
  // opened.
  folder_->Write("garbage.pem", "not a key\n");
  folder_->Write("big.pem", OversizedPkcs1Pem());
  for (const Case& c : cases) {
    // Each case replaces the same file and expects its own error, which works only if every call
    // reads the settings afresh.
    std::string conf = folder_->Write("authlink.conf", c.conf);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Request(2, kMessage), 0);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReplyText(), "LX");
    std::string where = "authlink: settings file \"" + conf + "\"";
    // A problem with a line number follows the file name after a comma, any other after a colon.
    EXPECT_EQ(errors, where + (c.problem.rfind("line", 0) == 0 ? ", " : ": ") + c.problem + "\n");
  }
}

}  // namespace
}  // namespace authlink_test
