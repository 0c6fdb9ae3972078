// The two DLLs as an integrator on Windows meets them: exports found by
// their plain names, whole transactions through authlink.dll against the
// reference server, which runs natively outside Wine (MIDDLEWARE_SIM_PORT; the
// server key comes from the settings file named by AUTHLINK_CONFIG), and
// each thread's own outcome record.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "authlink.h"
#include "tests/windows/winsock_loopback_listener.h"
#include "tests/windows/native_peers.h"

namespace {

TEST(WindowsExports, FoundByTheirUndecoratedNames) {
  struct Library {
    const wchar_t* file;
    std::vector<const char*> names;
  };
  const Library libraries[] = {
      {L"authlink.dll", {"RequestApproval", "RequestApproval2", "GetRecvMsg"}},
      {L"inkcodec.dll",
       {"TORVA_SIGN_EXTRACT", "TORVA_ZANDO_EXTRACT", "TORVA_KEPA_MAKE", "TORVA_PRYNE_MAKE",
        "TORVA_PRYNE_MAKE2"}},
  };
  for (const Library& library : libraries) {
    HMODULE module = LoadLibraryW(library.file);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    for (const char* name : library.names) {
      EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, name)), nullptr) << name;
      EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, ("_" + std::string(name)).c_str())),
                nullptr)
          << name;
    }
    FreeLibrary(module);
  }
  // The import library leads to the same code.
  HMODULE authlink = GetModuleHandleW(L"authlink.dll");
  ASSERT_NE(authlink, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(authlink, "GetRecvMsg")),
            reinterpret_cast<void*>(&GetRecvMsg));
}

// "LX" and the CP949 texts with the Winsock code as Winsock itself gave it.
const char kRefused[] = "LX\xbf\xac\xb0\xe1 \xbd\xc7\xc6\xd0 : 10061";
const char kBadAddress[] = "LX\xbf\xac\xb0\xe1 \xbd\xc7\xc6\xd0 : 10049";
const char kReceiveTimedOut[] = "LXWinsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9 : 10060";
const char kLengthRefused[] = "LXWinsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9 : 10040";

// The plain server is MIDDLEWARE_SIM_PORT; further servers play one fault each.
class WindowsTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    MIDDLEWARE_NATIVE_PEER(port, "MIDDLEWARE_SIM_PORT");
    ASSERT_NE(std::getenv("AUTHLINK_CONFIG"), nullptr) << "no server key setting";
    sim_port_ = std::atoi(port);
    std::memset(reply_, 0x5A, sizeof reply_);
  }

  int sim_port_ = 0;
  char reply_[AUTHLINK_REPLY_BUFFER_SIZE];
};

TEST_F(WindowsTransaction, CompletesThroughBothEntryPoints) {
  char message[] = "0200WINE-ROUND-TRIP-0001";
  const int length = static_cast<int>(std::strlen(message));
  // The canned reply is the message itself; sealed it fills two blocks.
  int result = RequestApproval("127.0.0.1", sim_port_, 1, message, length, reply_, 5, 0);
  ASSERT_EQ(result, 32) << reply_;
  EXPECT_EQ(std::string(reply_, length), message);
  EXPECT_EQ(std::string(reply_ + length, 32 - length), std::string(32 - length, '\0'));
  EXPECT_STREQ(GetRecvMsg(), message);

  char second[] = "0300WINE-SECOND";
  std::memset(reply_, 0x5A, sizeof reply_);
  result = RequestApproval2(nullptr, "127.0.0.1", sim_port_, 3, second,
                            static_cast<int>(std::strlen(second)), reply_, 5, 1);
  ASSERT_EQ(result, 16) << reply_;
  EXPECT_STREQ(reply_, second);
  EXPECT_STREQ(GetRecvMsg(), second);
}

TEST_F(WindowsTransaction, FailuresCarryWinsockCodes) {
  char message[] = "0200WINE-FAILURES";
  const int length = static_cast<int>(std::strlen(message));
  {
    LoopbackListener refused(false);
    EXPECT_EQ(RequestApproval("127.0.0.1", refused.port(), 1, message, length, reply_, 5, 0), 0);
    EXPECT_STREQ(reply_, kRefused);
  }
  EXPECT_EQ(RequestApproval("127.0.1", sim_port_, 1, message, length, reply_, 5, 0), 0);
  EXPECT_STREQ(reply_, kBadAddress);
  {
    LoopbackListener silent(true);
    DWORD start = GetTickCount();
    EXPECT_EQ(RequestApproval("127.0.0.1", silent.port(), 1, message, length, reply_, 1, 0), 0);
    EXPECT_GE(GetTickCount() - start, 900u);
    EXPECT_STREQ(reply_, kReceiveTimedOut);
  }
}

// The settings named the Windows way (drive, backslashes): the key file's
// relative name is found beside them all the same.
TEST_F(WindowsTransaction, SettingsPathWithDriveAndBackslashes) {
  std::string unix_path = std::getenv("AUTHLINK_CONFIG");
  ASSERT_EQ(unix_path[0], '/');
  std::string windows_path = "Z:" + unix_path;  // Wine's drive for the root
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  ASSERT_EQ(_putenv_s("AUTHLINK_CONFIG", windows_path.c_str()), 0);
  char message[] = "0200WINE-DRIVE-PATH";
  int result = RequestApproval("127.0.0.1", sim_port_, 1, message,
                               static_cast<int>(std::strlen(message)), reply_, 5, 0);
  _putenv_s("AUTHLINK_CONFIG", unix_path.c_str());
  EXPECT_EQ(result, 32) << reply_;
  EXPECT_STREQ(reply_, message);
}

// A key file named with a drive stands as it is, not beside the settings.
TEST_F(WindowsTransaction, KeyFileNamedWithADrive) {
  std::string unix_conf = std::getenv("AUTHLINK_CONFIG");
  std::string folder = unix_conf.substr(0, unix_conf.rfind('/'));
  std::string key = "Z:" + folder + "/server.pem";  // Wine's drive for the root
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  std::string drive_conf = folder + "/drive.conf";
  std::FILE* file = std::fopen(drive_conf.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "server_public_key = %s\n", key.c_str());
  std::fclose(file);
  ASSERT_EQ(_putenv_s("AUTHLINK_CONFIG", drive_conf.c_str()), 0);
  char message[] = "0200WINE-DRIVE-KEY";
  int result = RequestApproval("127.0.0.1", sim_port_, 1, message,
                               static_cast<int>(std::strlen(message)), reply_, 5, 0);
  _putenv_s("AUTHLINK_CONFIG", unix_conf.c_str());
  std::remove(drive_conf.c_str());
  EXPECT_EQ(result, 32) << reply_;
  EXPECT_STREQ(reply_, message);
}

// Each thread reads the record of its own last call: the first reads it
// only after the second's call has ended, and a third thread made none.
TEST_F(WindowsTransaction, EachThreadReadsItsOwnOutcome) {
  HANDLE first_called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE second_called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(first_called != nullptr && second_called != nullptr);
  LoopbackListener refused(false);
  AuthlinkOutcome first = {}, second = {}, none = {};
  int first_result = -2, second_result = -2;
  char first_message[] = "0700WINE-OWN-OUTCOME";
  char second_message[] = "0700WINE-REFUSED";
  std::thread completing([&] {
    char reply[AUTHLINK_REPLY_BUFFER_SIZE];
    first_result = RequestApproval("127.0.0.1", sim_port_, 7, first_message,
                                   static_cast<int>(std::strlen(first_message)), reply, 5, 0);
    SetEvent(first_called);
    WaitForSingleObject(second_called, INFINITE);
    AuthlinkGetOutcome(&first, sizeof first);
  });
  std::thread refusing([&] {
    char reply[AUTHLINK_REPLY_BUFFER_SIZE];
    WaitForSingleObject(first_called, INFINITE);
    second_result = RequestApproval("127.0.0.1", refused.port(), 7, second_message,
                                    static_cast<int>(std::strlen(second_message)), reply, 5, 0);
    AuthlinkGetOutcome(&second, sizeof second);
    SetEvent(second_called);
  });
  completing.join();
  refusing.join();
  std::thread idle([&] {
    std::memset(&none, 0x55, sizeof none);
    AuthlinkGetOutcome(&none, sizeof none);
  });
  idle.join();
  CloseHandle(first_called);
  CloseHandle(second_called);

  EXPECT_EQ(first_result, 32);
  EXPECT_EQ(first.outcome, AUTHLINK_OUTCOME_COMPLETED);
  EXPECT_EQ(first.message_length, static_cast<int>(std::strlen(first_message)));
  EXPECT_EQ(second_result, 0);
  EXPECT_EQ(second.outcome, AUTHLINK_OUTCOME_NOT_CONNECTED);
  EXPECT_EQ(second.error_code, 10061);
  EXPECT_EQ(second.message_length, static_cast<int>(std::strlen(second_message)));
  EXPECT_EQ(none.outcome, AUTHLINK_OUTCOME_NONE);
  EXPECT_EQ(none.message_length, 0);
  EXPECT_EQ(none.pending_reversals, -1);
  // LastReply stays one for the module: the refused call's text.
  EXPECT_STREQ(GetRecvMsg(), kRefused);
}

// Kind 7 is never reversed, so each case is one connection.
TEST_F(WindowsTransaction, ServerFaultsOverWinsock) {
  struct Scenario {
    const char* port_variable;
    bool completes;
    const char* reply;  // ReplyBuffer after a failure
    DWORD at_least_ms;
  };
  const Scenario scenarios[] = {
      {"MIDDLEWARE_SIM_ONE_BYTE_PORT", true, nullptr, 0},   // reply one byte per segment
      {"MIDDLEWARE_SIM_EOT_EXTRA_PORT", true, nullptr, 0},  // more bytes behind the EOT
      {"MIDDLEWARE_SIM_EOT_BYTE_PORT", false, "LX", 0},     // another byte instead of EOT
      {"MIDDLEWARE_SIM_EOT_SILENT_PORT", false, kReceiveTimedOut, 2900},  // the 3 s EOT limit
      {"MIDDLEWARE_SIM_LENGTH_PORT", false, kLengthRefused, 0},           // length 002049
      {"MIDDLEWARE_SIM_BAD_PADDING_PORT", false, "LX", 0},                // cannot be unsealed
  };
  char message[] = "0700WINE-FAULT";
  const int length = static_cast<int>(std::strlen(message));
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.port_variable);
    const char* port = std::getenv(s.port_variable);
    if (port == nullptr) {
      ADD_FAILURE() << "no server for this case";
      continue;
    }
    std::memset(reply_, 0x5A, sizeof reply_);
    DWORD start = GetTickCount();
    int result = RequestApproval("127.0.0.1", std::atoi(port), 7, message, length, reply_, 5, 0);
    EXPECT_GE(GetTickCount() - start, s.at_least_ms);
    if (s.completes) {
      EXPECT_EQ(result, 16);
      EXPECT_STREQ(reply_, message);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(reply_, s.reply);
    }
  }
}

}  // namespace
