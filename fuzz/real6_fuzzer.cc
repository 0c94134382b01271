// libFuzzer target: the six-byte real operations against exact arithmetic.
#include "checks/real6_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckReal6)
