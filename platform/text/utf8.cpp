/*
 * Decodes and checks UTF-8 one sequence at a time in ReadUtf8. The validator and the repairer step
 * over ASCII themselves and advance by the length ReadUtf8 returns, which is at least 1 even for a
 * bad sequence, so both loops end.
 */
#include "platform/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace vak_text {

// `at` must be below text.size(), as the lead byte is read unchecked.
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
    // E0 followed by less than A0 would be an overlong form of a code point under U+0800, which
    // fits in two bytes.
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
    // The i bytes accepted so far are the bad sequence; the byte that broke it is read again as a
    // new lead. E2 82 41 gives length 2, then 'A'.
    if (at + i >= text.size()) return {0xfffd, i, false};
    const unsigned char c = byte(i);
    if (c < low || c > high) return {0xfffd, i, false};
    low = 0x80;
    high = 0xbf;
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3f);
  }
  return {cp, length, true};
}

bool IsValidUtf8(std::string_view text) {
  std::size_t at = 0;
  // Plain ASCII, the usual text, eight bytes at a time.
  for (std::uint64_t w = 0; at + 8 <= text.size(); at += 8) {
    std::memcpy(&w, text.data() + at, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Char c = ReadUtf8(text, at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Char c = ReadUtf8(text, at);
    if (!c.valid) {
      out.append(text.substr(plain, at - plain));
      out.append(kReplacement);
      // The next run starts after the bad sequence, so its bytes are never copied.
      plain = at + c.length;
    }
    at += c.length;
  }
  out.append(text.substr(plain));
  return out;
}

}  // namespace vak_text
