// Text that came from a server or from data, made safe to write: valid UTF-8 for documents, and
// free of control characters for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace advfilter_cli {

// One character read from UTF-8 text: its code point and its length in bytes. An invalid
// sequence gives `valid` false and the length of its longest valid beginning (at least 1), so
// that one U+FFFD stands for it, as Unicode recommends.
struct Utf8Char {
  char32_t codePoint;
  std::size_t length;
  bool valid;
};
Utf8Char ReadUtf8(std::string_view text, std::size_t at);

// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// The text as it may be printed for people: valid UTF-8 without control characters. LF, CR and
// TAB become \n, \r and \t; the other C0 characters and DEL \xHH; C1 characters, the line and
// paragraph separators and the bidirectional controls \uHHHH; each byte of an invalid UTF-8
// sequence \xHH; and a backslash \\, so that every escape reads one way.
std::string Printable(std::string_view text);
void AppendPrintable(std::string& out, std::string_view text);

}  // namespace advfilter_cli
