// Which vector paths this build compiles. The portable build
// (QUORVEL_PORTABLE_SIMD) takes the plain C++ loops everywhere, so that both
// paths can be tested on any machine.
#pragma once

#if !defined(QUORVEL_PORTABLE_SIMD) && defined(__SSE2__)
#define QUORVEL_SSE2 1
#else
#define QUORVEL_SSE2 0
#endif

// AVX2 is compiled in on x86-64 and chosen at run time when the processor
// has it.
#if !defined(QUORVEL_PORTABLE_SIMD) && defined(__x86_64__)
#define QUORVEL_AVX2 1
#else
#define QUORVEL_AVX2 0
#endif
