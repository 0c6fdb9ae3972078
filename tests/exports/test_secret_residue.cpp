// No copy of a secret outlives the call that used it: after a transaction no
// session-key digits, and after each codec call no key text or key, in the
// dead stack below the caller, in the libraries' writable data or in the
// caller's buffers. The libraries are loaded as the terminal loads them:
// linked normally, this program with lazy binding (linked -z lazy, and
// LD_BIND_NOW unset), so only the libraries' own immediate binding keeps the
// dynamic linker's resolver, which saves the vector registers on the stack,
// out of our calls.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authlink.h"
#include "inkcodec.h"
#include "tests/support/approval_harness.h"
#include "tests/support/hex_vectors.h"
#include "tests/support/ink_test_settings.h"
#include "tests/support/module_memory.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kStackSpan = 192 * 1024;  // more than any call of ours uses
unsigned char g_stack_copy[kStackSpan];

// Zeroes the stack below the caller, so that what is found later was left
// by the call under test.
__attribute__((noinline)) void ClearDeadStack() {
  volatile unsigned char area[kStackSpan + 4096];
  for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

// The stack below the caller's frame as it stands, copied without calling
// anything that would overwrite it.
__attribute__((noinline, no_sanitize("address"))) Bytes DeadStack() {
  const volatile unsigned char* top =
      static_cast<const volatile unsigned char*>(__builtin_frame_address(0));
  const volatile unsigned char* bottom = top - (kStackSpan - 1024);
  for (std::size_t i = 0; bottom + i < top; ++i) g_stack_copy[i] = bottom[i];
  return Bytes(g_stack_copy, g_stack_copy + (top - bottom));
}

struct Segments {
  const char* library;
  std::vector<Bytes> writable;  // copies of the library's writable segments
  bool bind_now = false;        // the library asks for immediate binding
  bool program_bind_now = true;
};

bool BindsNow(const ElfW(Addr) base, const ElfW(Phdr)* ph) {
  const ElfW(Dyn)* dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph->p_vaddr);
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    if (dyn->d_tag == DT_FLAGS && (dyn->d_un.d_val & DF_BIND_NOW) != 0) return true;
    if (dyn->d_tag == DT_FLAGS_1 && (dyn->d_un.d_val & DF_1_NOW) != 0) return true;
    if (dyn->d_tag == DT_BIND_NOW) return true;
  }
  return false;
}

int CollectSegments(struct dl_phdr_info* info, std::size_t, void* data) {
  Segments* s = static_cast<Segments*>(data);
  const bool program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
  const bool library = !program && std::strstr(info->dlpi_name, s->library) != nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type == PT_DYNAMIC && program) s->program_bind_now = BindsNow(info->dlpi_addr, ph);
    if (ph->p_type == PT_DYNAMIC && library) s->bind_now = BindsNow(info->dlpi_addr, ph);
  }
  if (library) s->writable = test_support::WritableSegments(*info);
  return 0;
}

Segments LibrarySegments(const char* library) {
  Segments s{library, {}};
  dl_iterate_phdr(&CollectSegments, &s);
  return s;
}

bool Holds(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Where any needle lies: "" when nowhere.
std::string Find(const std::vector<std::pair<std::string, Bytes>>& places,
                 const std::vector<Bytes>& needles) {
  std::string found;
  for (const auto& [place, bytes] : places) {
    for (std::size_t n = 0; n < needles.size(); ++n) {
      if (Holds(bytes, needles[n])) found += place + " holds secret " + std::to_string(n) + "; ";
    }
  }
  return found;
}

// Skips unless this is the hardened, lazily bound set-up the test is about.
void RequireLazyProgramAndHardenedLibrary(const Segments& s) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer frames live elsewhere";
#endif
  if (std::getenv("LD_BIND_NOW") != nullptr) GTEST_SKIP() << "LD_BIND_NOW is set";
  ASSERT_FALSE(s.program_bind_now) << "the test program must bind lazily, as a terminal may";
  ASSERT_FALSE(s.writable.empty()) << s.library << " not loaded";
  if (!s.bind_now) GTEST_SKIP() << s.library << " is not hardened (an unoptimised or unhardened build)";
}

// The codec's exports by address. Called by name, the first call of each
// would go through this program's lazy slot, whose resolver saves this
// program's vector registers below our frame before the codec runs: copies
// of the settings text this test has just written may still lie in them, and
// that residue is the test's, not the codec's. A position-independent
// program loads these addresses from slots bound at load time.
struct CodecExports {
  decltype(&TORVA_KEPA_MAKE) kepa_make = &TORVA_KEPA_MAKE;
  decltype(&TORVA_SIGN_EXTRACT) sign_extract = &TORVA_SIGN_EXTRACT;
  decltype(&TORVA_PRYNE_MAKE2) pryne_make2 = &TORVA_PRYNE_MAKE2;
  decltype(&TORVA_PRYNE_MAKE) pryne_make = &TORVA_PRYNE_MAKE;
  decltype(&TORVA_ZANDO_EXTRACT) zando_extract = &TORVA_ZANDO_EXTRACT;
};

// "" when every address lies in the library itself (not in a stub of ours).
std::string OutsideLibrary(const CodecExports& e, const char* library) {
  const void* addresses[] = {reinterpret_cast<const void*>(e.kepa_make),
                             reinterpret_cast<const void*>(e.sign_extract),
                             reinterpret_cast<const void*>(e.pryne_make2),
                             reinterpret_cast<const void*>(e.pryne_make),
                             reinterpret_cast<const void*>(e.zando_extract)};
  std::string outside;
  for (const void* address : addresses) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
        std::strstr(info.dli_fname, library) == nullptr) {
      outside += std::string(info.dli_fname != nullptr ? info.dli_fname : "?") + "; ";
    }
  }
  return outside;
}

class SecretResidue : public authlink_test::ApprovalTest {};

TEST_F(SecretResidue, NoSessionKeyDigitsAfterATransaction) {
  RequireLazyProgramAndHardenedLibrary(LibrarySegments("libauthlink.so"));
  if (IsSkipped() || HasFatalFailure()) return;
  char message[] = "0031 A1 0000123456 TEST PURCHASE 1000";
  for (int round = 0; round < 3; ++round) {
    ClearDeadStack();
    const int n = RequestApproval("127.0.0.1", server_->port(), 2, message,
                                  static_cast<int>(std::strlen(message)), reply_, 5, 0);
    const Bytes stack = DeadStack();
    ASSERT_GT(n, 0) << round;
    ASSERT_TRUE(server_->WaitForRecords(static_cast<std::size_t>(round + 1), 60000));
    const std::string key = server_->Records().back().key_text;
    ASSERT_EQ(key.size(), 16u);
    // The whole key and every 8 digits of it.
    std::vector<Bytes> needles = {Of(key)};
    for (std::size_t i = 0; i + 8 <= key.size(); ++i) needles.push_back(Of(key.substr(i, 8)));
    std::vector<std::pair<std::string, Bytes>> places = {
        {"dead stack", stack},
        {"message", Bytes(message, message + sizeof message)},
        {"reply buffer", Bytes(reply_, reply_ + sizeof reply_)}};
    for (const Bytes& segment : LibrarySegments("libauthlink.so").writable) {
      places.emplace_back("libauthlink data", segment);
    }
    EXPECT_EQ(Find(places, needles), "") << "round " << round;
  }
}

TEST(SecretResidueCodec, NoKeyTextAfterAnyCodecCall) {
  inkcodec_test::TestSettings settings;
  settings.Write(settings.Text() + "sign_bmp_dir = " + settings.Dir() + "\n");
  RequireLazyProgramAndHardenedLibrary(LibrarySegments("libinkcodec.so"));
  if (IsSkipped() || HasFatalFailure()) return;
  const inkcodec_test::Key& working = settings.WorkingKey(83);
  const inkcodec_test::Key& master = settings.MasterKey();
  // No key text anywhere, and the master key nowhere once it has unwrapped
  // the entries. The unwrapped working key is kept in the library's data by
  // design (the key table is parsed once per change and wiped at unload), so
  // it is looked for only outside the library.
  const std::vector<Bytes> needles = {
      Of(settings.MasterHex()), Of(settings.WrappedHex(83)),
      Of(test_support::HexText(working.data(), working.size())), Bytes(master.begin(), master.end())};
  const std::vector<Bytes> outside_needles = {Bytes(working.begin(), working.end())};

  Bytes container(INKCODEC_KEPA_MAX), bmp(INKCODEC_BMP_SIZE);
  std::vector<char> zand(INKCODEC_ZAND_TEXT_SIZE);
  int length = 0;
  const char strokes[] = "0004010010060040100010110050";
  const CodecExports x;
  ASSERT_EQ(OutsideLibrary(x, "libinkcodec.so"), "") << "the exports' addresses are stubs of this program";
  struct Call {
    const char* name;
    bool (*run)(const CodecExports&, Bytes&, Bytes&, std::vector<char>&, int&, const char*);
  };
  const Call calls[] = {
      {"TORVA_KEPA_MAKE",
       [](const CodecExports& x, Bytes& c, Bytes&, std::vector<char>&, int& n, const char* s) {
         return (n = x.kepa_make(c.data(), s)) > 0;
       }},
      {"TORVA_SIGN_EXTRACT",
       [](const CodecExports& x, Bytes& c, Bytes& b, std::vector<char>&, int& n, const char*) {
         return x.sign_extract("83", c.data(), n, b.data()) == INKCODEC_BMP_SIZE;
       }},
      {"TORVA_PRYNE_MAKE2",
       [](const CodecExports& x, Bytes&, Bytes&, std::vector<char>& z, int&, const char*) {
         return x.pryne_make2(nullptr, z.data()) == 1;
       }},
      {"TORVA_PRYNE_MAKE",
       [](const CodecExports& x, Bytes&, Bytes&, std::vector<char>&, int&, const char*) {
         return x.pryne_make() != nullptr;
       }},
      {"TORVA_ZANDO_EXTRACT",
       [](const CodecExports& x, Bytes&, Bytes& b, std::vector<char>& z, int&, const char*) {
         return x.zando_extract(b.data(), z.data() + 4) == INKCODEC_BMP_SIZE;
       }},
  };
  for (const Call& call : calls) {
    if (std::string(call.name) == "TORVA_PRYNE_MAKE2") {
      inkcodec_test::WriteFileBytes(settings.Dir() + "/sign.bmp", bmp);
    }
    ClearDeadStack();
    const bool ok = call.run(x, container, bmp, zand, length, strokes);
    const Bytes stack = DeadStack();
    ASSERT_TRUE(ok) << call.name;
    std::vector<std::pair<std::string, Bytes>> places = {
        {"dead stack", stack},
        {"container", container},
        {"bitmap", bmp},
        {"ZAND text", Bytes(zand.begin(), zand.end())}};
    EXPECT_EQ(Find(places, outside_needles), "") << call.name;
    for (const Bytes& segment : LibrarySegments("libinkcodec.so").writable) {
      places.emplace_back("libinkcodec data", segment);
    }
    EXPECT_EQ(Find(places, needles), "") << call.name;
  }
}

}  // namespace
