// libFuzzer target: the record file's operations against a model of its bytes.
#include "checks/record_file_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckRecordFile)
