// libFuzzer target: the transfer log's lines and the whole pass over them.
#include "checks/transfer_log_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckTransferLog)
