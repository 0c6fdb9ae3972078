#include "tests/support/approval_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "authlink.h"

namespace authlink_test {

const std::string& TestPrivateKeyPem() {
  static const std::string pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
  return pem;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "authlink_XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) != nullptr) path_ = name.data();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::string file = path_ + "/" + name;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return file;
}

// The iconv tool rather than iconv(3): the library would load its CP949
// module with dlopen, which memcheck reports inside the dynamic loader.
std::string Cp949(const std::string& utf8) {
  static std::map<std::string, std::string> converted;
  auto known = converted.find(utf8);
  if (known != converted.end()) return known->second;
  TempFolder folder;
  std::string input = folder.Write("text.utf8", utf8);
  std::string command = "iconv -f UTF-8 -t CP949 '" + input + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<iconv did not start>";
  std::string out;
  char buffer[256];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  if (pclose(pipe) != 0) return "<iconv failed>";
  converted[utf8] = out;
  return out;
}

authlink_sim::Server::ScriptChooser Unacknowledged(const std::string& reply,
                                           authlink_sim::ReplyFault second) {
  return [=](int index) {
    authlink_sim::Script script;
    if (index == 0) {
      script.reply = [reply](const std::string&) { return reply; };
      script.eot = authlink_sim::EotMode::kClose;
    } else {
      script.fault = second;
    }
    return script;
  };
}

std::string LocalError(const std::string& utf8) { return "LX" + Cp949(utf8); }

void ApprovalTest::SetUp() {
  folder_ = std::make_unique<TempFolder>();
  ASSERT_FALSE(folder_->path().empty());
  folder_->Write("server.pem", authlink_sim::PublicKeyPemOf(TestPrivateKeyPem(), true));
  std::string conf = folder_->Write("authlink.conf", "server_public_key = server.pem\n");
  setenv("AUTHLINK_CONFIG", conf.c_str(), 1);
  server_ = std::make_unique<authlink_sim::Server>(TestPrivateKeyPem());
  std::string error;
  ASSERT_TRUE(server_->Start(0, &error)) << error;
  std::memset(reply_, 0x5A, sizeof reply_);
}

void ApprovalTest::TearDown() {
  refusing_.reset();
  server_.reset();
  folder_.reset();
  unsetenv("AUTHLINK_CONFIG");
}

int ApprovalTest::RefusingPort() {
  if (refusing_ == nullptr) {
    refusing_ = std::make_unique<authlink_sim::Server>(TestPrivateKeyPem());
    if (!refusing_->Bind(0, nullptr)) {
      ADD_FAILURE() << "cannot bind the refusing port";
      return 0;
    }
  }
  return refusing_->port();
}

int ApprovalTest::RequestTo(const char* address, int port, int retry) {
  char message[] = "0004TEST";
  return RequestApproval(address, port, 2, message, 8, reply_, 5, retry);
}

int ApprovalTest::Request(int kind, const std::string& message, int retry, bool second_form,
                          int timeout) {
  std::vector<char> bytes(message.begin(), message.end());
  bytes.push_back('\0');
  int length = static_cast<int>(message.size());
  if (second_form) {
    return RequestApproval2(nullptr, "127.0.0.1", server_->port(), kind, bytes.data(), length,
                            reply_, timeout, retry);
  }
  return RequestApproval("127.0.0.1", server_->port(), kind, bytes.data(), length, reply_,
                         timeout, retry);
}

std::string ApprovalTest::ReplyText() const { return std::string(reply_, strnlen(reply_, 2048)); }

std::string ApprovalTest::ReplyBytes(std::size_t count) const {
  return std::string(reply_, count);
}

void ApprovalTest::Script(const authlink_sim::Script& script) {
  server_->SetScript([script](int) { return script; });
}

}  // namespace authlink_test
