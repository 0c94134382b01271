// Every fuzz check by the name of its target, for the unit tests that
// replay the seed corpora and the reproducers.
#ifndef TOVRA_FUZZ_CHECKS_ALL_CHECKS_H_
#define TOVRA_FUZZ_CHECKS_ALL_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "caller_log_check.h"
#include "config_check.h"
#include "diz_scan_check.h"
#include "diz_text_check.h"
#include "door_read_line_check.h"
#include "real6_check.h"
#include "record_file_check.h"
#include "records_check.h"
#include "telnet_line_check.h"
#include "text_reader_check.h"
#include "transfer_log_check.h"
#include "words_check.h"

namespace tovra::fuzz {

using CheckFunction = void (*)(const uint8_t* data, size_t size);

struct NamedCheck {
  std::string_view target;  // fuzz/corpus/<target>, fuzz/reproducers/<target>
  CheckFunction check;
};

inline constexpr NamedCheck kAllChecks[] = {
    {"caller_log", CheckCallerLog},
    {"config", CheckConfig},
    {"diz_scan", CheckDizScan},
    {"diz_text", CheckDizText},
    {"door_read_line", CheckDoorReadLine},
    {"real6", CheckReal6},
    {"record_file", CheckRecordFile},
    {"records", CheckRecords},
    {"telnet_line", CheckTelnetLine},
    {"text_reader", CheckTextReader},
    {"transfer_log", CheckTransferLog},
    {"words", CheckWords},
};

/// The check of `target`, or null.
inline CheckFunction FindCheck(std::string_view target) {
  for (const NamedCheck& c : kAllChecks) {
    if (c.target == target) return c.check;
  }
  return nullptr;
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_ALL_CHECKS_H_
