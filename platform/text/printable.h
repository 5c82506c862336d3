// Text that came from a server or from data, made safe to print for people on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vak_text {

// The text as it may be printed for people: valid UTF-8 without control characters. LF, CR and
// TAB become \n, \r and \t; the other C0 characters and DEL \xHH; C1 characters, the line and
// paragraph separators and the bidirectional controls \uHHHH; each byte of an invalid UTF-8
// sequence \xHH; and a backslash \\, so that every escape reads one way.
std::string Printable(std::string_view text);
void AppendPrintable(std::string& out, std::string_view text);

}  // namespace vak_text
