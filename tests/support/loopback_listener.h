// A plain loopback listener for tests that accept connections by hand.
#ifndef TESTS_SUPPORT_LOOPBACK_LISTENER_H
#define TESTS_SUPPORT_LOOPBACK_LISTENER_H

#include <cstdint>

namespace authlink_test {

// A socket bound to 127.0.0.1 at a free port (written to *port), not
// listening yet: connects to it are refused. -1 on failure.
int BindLoopbackPort(std::uint16_t* port);

// The same socket listening; -1 on failure.
int OpenLoopbackListener(int backlog, std::uint16_t* port);

}  // namespace authlink_test

#endif
