/*
 * Copies text in one pass: runs that print as they are go over whole, and everything else becomes
 * a backslash escape. ReadUtf8 judges whatever is not plain ASCII. The escapes are themselves
 * ASCII and a backslash is doubled, so \x1b in the result always stands for a byte 1B and not for
 * those four characters.
 */
#include "platform/text/printable.h"

#include "platform/text/utf8.h"

namespace vak_text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(std::string& out, unsigned char c) {
  const char e[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  out.append(e, sizeof e);
}

void AppendCodePointEscape(std::string& out, char32_t cp) {
  const char e[] = {
      '\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
  out.append(e, sizeof e);
}

// Characters that move the cursor, switch the terminal's modes or change how a line reads.
bool IsUnprintable(char32_t cp) {
  // The last two ranges are the bidirectional embeddings, overrides and isolates, which can show a
  // line in another order than its bytes.
  return cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

void AppendPrintable(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      ++at;
      continue;
    }
    const Utf8Char c = ReadUtf8(text, at);
    // The test for 0x80 sends a backslash on to be doubled, since IsUnprintable does not flag it.
    if (c.valid && c.codePoint >= 0x80 && !IsUnprintable(c.codePoint)) {
      at += c.length;
      continue;
    }
    out.append(text.substr(plain, at - plain));
    if (!c.valid) {
      for (std::size_t i = 0; i < c.length; ++i) {
        AppendByteEscape(out, static_cast<unsigned char>(text[at + i]));
      }
    } else if (c.codePoint == '\\') {
      out.append("\\\\");
    } else if (c.codePoint == '\n') {
      out.append("\\n");
    } else if (c.codePoint == '\r') {
      out.append("\\r");
    } else if (c.codePoint == '\t') {
      out.append("\\t");
    } else if (c.codePoint < 0x80) {
      AppendByteEscape(out, b);
    } else {
      AppendCodePointEscape(out, c.codePoint);
    }
    at += c.length;
    plain = at;
  }
  out.append(text.substr(plain));
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendPrintable(out, text);
  return out;
}

}  // namespace vak_text
