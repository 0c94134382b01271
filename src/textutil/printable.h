// Text from outside (a file name, a child program's output) as a screen or
// the sysop log may show it.
#ifndef TOVRA_TEXTUTIL_PRINTABLE_H_
#define TOVRA_TEXTUTIL_PRINTABLE_H_

#include <string>
#include <string_view>

namespace tovra {

/// `text` with every control character (codes 0 to 31 and 127) as '?'.
std::string Printable(std::string_view text);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_PRINTABLE_H_
