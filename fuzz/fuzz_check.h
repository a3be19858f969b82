#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property must stop the fuzzer with a report it keeps as a crash input;
// assert() would vanish in a release build.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
