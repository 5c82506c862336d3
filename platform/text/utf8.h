// UTF-8 read one character at a time, checked and made valid: for texts from a server, a
// database or the command line that must reach JSON or a terminal as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vak_text {

// One character read from UTF-8 text: its code point and its length in bytes. An invalid
// sequence (overlong forms, surrogates and code points past U+10FFFF included) gives `valid`
// false and the length of its longest valid beginning (at least 1), so that one U+FFFD stands
// for it, as Unicode recommends.
struct Utf8Char {
  char32_t codePoint;
  std::size_t length;
  bool valid;
};
Utf8Char ReadUtf8(std::string_view text, std::size_t at);

bool IsValidUtf8(std::string_view text);

// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view kReplacement = "\xef\xbf\xbd";

}  // namespace vak_text
