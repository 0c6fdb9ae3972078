// The native peers of the Windows end-to-end tests (reference servers,
// reference files) are announced by environment variables. Outside CI a
// missing one skips the test; in CI (CI=true) it fails it, so that a wiring
// fault in the CI script cannot pass as a green run.
#ifndef TESTS_WINDOWS_NATIVE_PEERS_H
#define TESTS_WINDOWS_NATIVE_PEERS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// In a fixture's SetUp: the variable's value, or return from SetUp with the
// test skipped (failed in CI).
#define MIDDLEWARE_NATIVE_PEER(variable, name)                                      \
  const char* variable = std::getenv(name);                                  \
  if (variable == nullptr) {                                                 \
    if (RunningInCi()) FAIL() << name " is not set";                         \
    GTEST_SKIP() << name " is not set: no native peer for this test";        \
  }

#endif
