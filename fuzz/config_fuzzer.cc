// libFuzzer target: the configuration reader over an arbitrary tovra.cfg.
#include "checks/config_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckConfig)
