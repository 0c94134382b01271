// libFuzzer target: the DOS text reader over arbitrary bytes.
#include "checks/text_reader_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckTextReader)
