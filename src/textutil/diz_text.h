// The description that an archive's FILE_ID.DIZ (or DESC.SDI) gives: the
// text its author laid out for a BBS file list, turned into one line that
// an upload record can hold.
#ifndef TOVRA_TEXTUTIL_DIZ_TEXT_H_
#define TOVRA_TEXTUTIL_DIZ_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

/// The longest description an upload record holds.
constexpr size_t kDizDescriptionWidth = 78;

/// The description for the bytes of a FILE_ID.DIZ, in code page 437, at most
/// kDizDescriptionWidth characters; empty when nothing is left of it (then
/// nothing is imported). In this order:
///  - the text ends at the first Ctrl-Z;
///  - a text that is valid UTF-8 and not plain ASCII is turned into code page
///    437: a character the code page has becomes its byte, typographic quotes,
///    dashes and the ellipsis become their ASCII forms, Latin-1 letters that
///    the code page lacks lose their accent, the C1 controls (U+0080 to
///    U+009F) become their 7-bit forms (ESC and a byte), anything else is
///    left out (the codes below are ASCII, so this comes first without
///    changing them);
///  - ANSI escape sequences, control strings (OSC, DCS, APC, PM, SOS, ESC
///    and a byte up to the terminator ESC \, for OSC also BEL, or to the
///    end of the text) with all their text, and BBS colour codes are taken
///    out (pipe codes
///    |nn, Ctrl-A and a character, WWIV's Ctrl-C and a digit, PCBoard's
///    @Xhh), also where taking one out brings another together; an ANSI
///    cursor movement counts as a blank;
///  - control characters, the box-drawing and block characters (176 to 223)
///    and the non-breaking space (255) count as blanks, so lines and
///    columns are joined with one blank and never fuse words;
///  - decoration goes: a word with no letter or digit that is three or more
///    characters long ("-----", "=-=-=", "...") or made only of "|" is left
///    out, and inside a word a run of three or more of one punctuation
///    character becomes one ("Wow!!!!" gives "Wow!"), dots three ("...");
///  - the words are joined with one blank, and the text is cut at the last
///    word end within kDizDescriptionWidth characters (a first word longer
///    than that is cut there).
std::string DizDescription(std::string_view diz);

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_DIZ_TEXT_H_
