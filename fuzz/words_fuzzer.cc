// libFuzzer target: the word, case and number routines against a reference.
#include "checks/words_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckWords)
