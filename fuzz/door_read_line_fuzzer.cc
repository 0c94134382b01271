// libFuzzer target: the door kit's line input over whatever the caller types.
#include "checks/door_read_line_check.h"
#include "fuzz_main.h"

TOVRA_FUZZ_TARGET(tovra::fuzz::CheckDoorReadLine)
