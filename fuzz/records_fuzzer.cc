// libFuzzer target: the user and upload record fields on arbitrary bytes.
#include "checks/records_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckRecords)
