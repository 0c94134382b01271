// The word, case and number routines on arbitrary text, against the
// independent reference, and the round trips of the number texts.
//
// Input: n, count and start (a byte each), a 32-bit integer, then the text
// (which may run past 255 characters, so that the cut is exercised).
#ifndef TOVRA_FUZZ_CHECKS_WORDS_CHECK_H_
#define TOVRA_FUZZ_CHECKS_WORDS_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../check.h"
#include "../input_bytes.h"
#include "../reference/numbers.h"
#include "../reference/words.h"
#include "textutil/numbers.h"
#include "textutil/words.h"

namespace tovra::fuzz {

inline void CheckWordRoutines(std::string_view text, uint8_t n, uint8_t count, uint8_t start) {
  ExpectEqual<unsigned>(WordStart(n, text), RefWordStartFrom(1, n, text), "WordStart(n)", text);
  ExpectEqual<unsigned>(WordStartFrom(start, n, text), RefWordStartFrom(start, n, text),
                        "WordStartFrom(start, n)", text);
  ExpectEqual<unsigned>(WordCount(text), RefWordCount(text), "WordCount", text);
  ExpectEqual<std::string>(ExtractWords(text, n, count), RefExtractWords(text, n, count),
                           "ExtractWords(n, count)", text);
  // The uses of the program: word 1, word 3 alone, word 10 alone, the last word.
  for (unsigned k : {1u, 3u, 10u, RefWordCount(text)}) {
    ExpectEqual<std::string>(ExtractWords(text, static_cast<uint8_t>(k), 1),
                             RefExtractWords(text, k, 1), "ExtractWords(k, 1)", text);
  }
  ExpectEqual<std::string>(LowerCase(text), RefLowerCase(text), "LowerCase", text);
  ExpectEqual<std::string>(ProperName(text), RefProperName(text), "ProperName", text);
}

inline void CheckNumberText(std::string_view text) {
  ExpectEqual<int>(TextToInt(text), RefTextToInt(text), "TextToInt", text);
  ExpectEqual<int32_t>(TextToLongInt(text), RefTextToLongInt(text), "TextToLongInt", text);

  // A decimal number comes back as its plain form: no blanks, no "+", no
  // leading zeros.
  std::optional<RefNumberText> parsed = RefParseNumber(text);
  if (parsed && !parsed->hex && RefNumberBits(text)) {
    std::string plain = parsed->digits.empty() ? "0" : parsed->digits;
    if (parsed->negative && plain != "0") plain = "-" + plain;
    ExpectEqual<std::string>(IntToText(TextToLongInt(text)), plain, "IntToText(TextToLongInt)",
                             text);
  }
}

inline void CheckIntToText(int32_t v) {
  const std::string digits = IntToText(v);
  ExpectEqual<std::string>(digits, RefIntToText(v), "IntToText");
  // The magnitude limit holds for either sign: the smallest 32-bit value
  // is no number when read back.
  const int32_t back = v == INT32_MIN ? 0 : v;
  ExpectEqual<int32_t>(TextToLongInt(digits), back, "TextToLongInt(IntToText)", digits);
  ExpectEqual<int>(TextToInt(digits), static_cast<int16_t>(static_cast<uint16_t>(back)),
                   "TextToInt(IntToText)", digits);
}

inline void CheckWords(const uint8_t* data, size_t size) {
  InputBytes in(data, size);
  const uint8_t n = in.Byte();
  const uint8_t count = in.Byte();
  const uint8_t start = in.Byte();
  const int32_t v = static_cast<int32_t>(in.Long());
  const std::string_view text = in.Rest();
  CheckWordRoutines(text, n, count, start);
  CheckIntToText(v);
  CheckNumberText(text);
  // The number rules on the words one by one, as the readers of the
  // configuration, the caller log and the transfer log take them, and on
  // each word without its first character (the caller log's "#").
  for (const WordSpan& w : WordSpans(RefCut(text))) {
    std::string_view word = text.substr(w.begin, w.end - w.begin);
    CheckNumberText(word);
    CheckNumberText(word.substr(1));
  }
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_WORDS_CHECK_H_
