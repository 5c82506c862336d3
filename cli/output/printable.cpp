/*
 * Reads UTF-8 strictly and builds two kinds of clean text on it. ValidUtf8 replaces bad sequences
 * with U+FFFD, while AppendPrintable writes bad bytes and control characters as visible escapes.
 * Both keep a `plain` mark at the start of the text not yet copied, so unchanged runs are appended
 * in one piece, and the last run after the loop.
 */
#include "cli/output/printable.h"

namespace advfilter_cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(std::string& out, unsigned char c) {
  const char e[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  out.append(e, sizeof e);
}

// Four digits are enough, since IsUnprintable picks nothing above U+2069.
void AppendCodePointEscape(std::string& out, char32_t cp) {
  const char e[] = {
      '\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
  out.append(e, sizeof e);
}

// Characters that move the cursor, switch the terminal's modes or change how a line reads.
bool IsUnprintable(char32_t cp) {
  // In order: C0 controls, DEL with the C1 controls, the line and paragraph separators, then the
  // bidirectional embeddings, overrides and isolates.
  return cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

// `at` must be inside `text`, as the first byte is read unchecked. The length is at least 1 even
// for an invalid sequence, so callers that step by it always advance.
Utf8Char ReadUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  char32_t cp = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    cp = lead & 0x0f;
    // A smaller second byte would encode a value under U+0800, which has a shorter form; 0x90
    // after 0xf0 does the same for U+10000.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return {0xfffd, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {0xfffd, i, false};
    const unsigned char c = byte(i);
    // The length covers only the bytes before the bad one, which is then read afresh: E2 82 41
    // gives an invalid pair and then 'A'. The valid E2 82 AC builds 0x2, 0x82, 0x20ac.
    if (c < low || c > high) return {0xfffd, i, false};
    low = 0x80;
    high = 0xbf;
    cp = (cp << 6) | (c & 0x3f);
  }
  return {cp, length, true};
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Char c = ReadUtf8(text, at);
    if (!c.valid) {
      out.append(text.substr(plain, at - plain));
      out.append("\xef\xbf\xbd");
      plain = at + c.length;
    }
    at += c.length;
  }
  // Any replacement leaves `plain` at 1 or more, so 0 means that the text was valid throughout.
  if (plain == 0) return std::string(text);
  out.append(text.substr(plain));
  return out;
}

void AppendPrintable(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    // The backslash is escaped too, so that a backslash and an 'n' in the text (written \\n)
    // differ from a newline (written \n).
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      ++at;
      continue;
    }
    const Utf8Char c = ReadUtf8(text, at);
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

}  // namespace advfilter_cli
