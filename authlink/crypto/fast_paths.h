// Which fast paths a build compiles. x86-64 has kernels of its own, each
// with one portable twin beside it that every other target runs: the SEED
// lanes allocated by hand (twin: the rounds of seed_rounds.h) and the MULX
// Montgomery rows (twin: the rows of limb_kernels.h). The MD5 lanes of a
// vector target have theirs too (md5.h). AUTHLINK_PORTABLE_KERNELS, set by
// the build option MIDDLEWARE_PORTABLE_KERNELS, makes x86-64 run the twins,
// so that CI tests them on the machine it has; AUTHLINK_KEEP_TWINS (the
// fuzz build) compiles the twins beside the fast kernels, for the target
// that compares the two.
#ifndef AUTHLINK_CRYPTO_FAST_PATHS_H
#define AUTHLINK_CRYPTO_FAST_PATHS_H

#if defined(__x86_64__) && !defined(AUTHLINK_PORTABLE_KERNELS)
#define AUTHLINK_X86_64_KERNELS 1
#else
#define AUTHLINK_X86_64_KERNELS 0
#endif

#endif
