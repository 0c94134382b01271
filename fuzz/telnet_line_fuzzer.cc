// libFuzzer target: the telnet line over whatever a caller's client sends.
#include "checks/telnet_line_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckTelnetLine)
