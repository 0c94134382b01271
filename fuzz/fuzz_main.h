// The entry point of a fuzz target: runs its check on one input and turns
// a failed check, or any stop or exception that escapes it, into a crash
// that libFuzzer records with the input.
#ifndef TOVRA_FUZZ_FUZZ_MAIN_H_
#define TOVRA_FUZZ_FUZZ_MAIN_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "check.h"

namespace tovra::fuzz {

template <void (*Check)(const uint8_t*, size_t)>
int RunFuzzInput(const uint8_t* data, size_t size) {
  try {
    Check(data, size);
  } catch (const CheckFailure& failure) {
    std::fprintf(stderr, "CHECK FAILED: %s\n", failure.what());
    std::abort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "UNEXPECTED EXCEPTION: %s\n", e.what());
    std::abort();
  }
  return 0;
}

}  // namespace tovra::fuzz

#define TOVRA_FUZZ_TARGET(check)                                            \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return tovra::fuzz::RunFuzzInput<check>(data, size);                    \
  }

#endif  // TOVRA_FUZZ_FUZZ_MAIN_H_
