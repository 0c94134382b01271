// The one retry of a system call that a signal cut short (EINTR).
#ifndef TOVRA_DOS_EINTR_H_
#define TOVRA_DOS_EINTR_H_

#include <errno.h>

namespace tovra {

/// Calls `call` again for as long as it fails with EINTR, calling `between`
/// before each new try (to notice the console break, say); returns its last
/// result, with errno as that call left it.
template <typename Call, typename Between>
auto RetryOnEintr(Call call, Between between) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
    between();
  }
}

template <typename Call>
auto RetryOnEintr(Call call) {
  return RetryOnEintr(call, [] {});
}

}  // namespace tovra

#endif  // TOVRA_DOS_EINTR_H_
