// Whether a descriptor is a terminal that shows UTF-8: the local screen of
// the door and tovra-inspect's output show bytes 128 to 255 as their code
// page 437 glyphs there, and as they are anywhere else.
#ifndef TOVRA_DOS_UTF8_TERMINAL_H_
#define TOVRA_DOS_UTF8_TERMINAL_H_

namespace tovra {

/// True when the locale that the variables name (LC_ALL, then LC_CTYPE,
/// then LANG: the first one set and not empty) uses UTF-8. Null means unset.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

/// True when `fd` is a terminal and the locale of the environment is UTF-8.
bool IsUtf8Terminal(int fd);

}  // namespace tovra

#endif  // TOVRA_DOS_UTF8_TERMINAL_H_
