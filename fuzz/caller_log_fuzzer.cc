// libFuzzer target: the caller log's last line and its record number.
#include "checks/caller_log_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckCallerLog)
