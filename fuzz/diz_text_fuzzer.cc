// libFuzzer target: the FILE_ID.DIZ text conversion and the shape of its description.
#include "checks/diz_text_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckDizText)
