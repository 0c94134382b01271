// libFuzzer target: reading an archive's FILE_ID.DIZ with libarchive, in process.
#include "checks/diz_scan_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckDizScan)
