// Per-thread state of a library that a program may load with dlopen: on ELF
// targets in the static TLS block (initial-exec), so that the first use on a
// thread finds it there instead of having the loader allocate a block. Only
// for a few bytes: the loader keeps a small reserve for such libraries.
#ifndef SHARED_THREAD_STATE_H
#define SHARED_THREAD_STATE_H

#if defined(__ELF__)
#define MIDDLEWARE_THREAD_STATE thread_local __attribute__((tls_model("initial-exec")))
#else
#define MIDDLEWARE_THREAD_STATE thread_local
#endif

#endif
