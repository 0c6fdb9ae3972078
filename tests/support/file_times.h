// Moving a file's times into the past, for tests of what a reader reuses
// while a file stays unchanged (and settled).
#ifndef TESTS_SUPPORT_FILE_TIMES_H
#define TESTS_SUPPORT_FILE_TIMES_H

#include <sys/time.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace test_support {

// Sets a file's access and modification times seconds_ago into the past.
inline void Backdate(const std::string& path, int seconds_ago) {
  timeval times[2] = {};
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds_ago;
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

}  // namespace test_support

#endif
