/* The checks of the C programs that prove the public headers: each check
 * counts, a failing one is named, and the program closes with the line
 * "N passed, N failed" and exit status 1 on any failure. */
#ifndef TESTS_EXPORTS_C_CHECK_H
#define TESTS_EXPORTS_C_CHECK_H

#include <stdio.h>

static int g_passed, g_failed;

static void Check(int ok, const char* what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    printf("FAILED: %s\n", what);
  }
}

/* The closing line; main's return value. */
static int CheckSummary(void) {
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}

#endif
