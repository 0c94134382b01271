// How much of an archive a DIZ read looks at: what the door tells tovra-diz
// on its command line, and the longest output it takes from a sysop's own
// reader. tovra-diz's scan (archive/diz_scan.h) keeps to them.
#ifndef TOVRA_PROCESS_DIZ_LIMITS_H_
#define TOVRA_PROCESS_DIZ_LIMITS_H_

#include <cstddef>

namespace tovra {

struct DizScanLimits {
  /// Entries looked at; an archive with more gives no DIZ.
  size_t max_entries = 10'000;
  /// The longest DIZ read; a longer entry is no DIZ.
  size_t max_diz_bytes = 16 * 1024;
};

}  // namespace tovra

#endif  // TOVRA_PROCESS_DIZ_LIMITS_H_
