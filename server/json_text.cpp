#include "server/json_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace refserver {

namespace {

// True when one of the eight bytes of `w` is below 0x20, a quote or a backslash.
bool NeedsEscape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const auto zeroIn = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
  return (control | zeroIn(w ^ (kOnes * '"')) | zeroIn(w ^ (kOnes * '\\'))) != 0;
}

// The escape of a byte that JSON text must not hold as it is, written at `at`; its end.
char* WriteEscape(char* at, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '\\';
  switch (c) {
    case '"':
      *at++ = '"';
      break;
    case '\\':
      *at++ = '\\';
      break;
    case '\b':
      *at++ = 'b';
      break;
    case '\t':
      *at++ = 't';
      break;
    case '\n':
      *at++ = 'n';
      break;
    case '\f':
      *at++ = 'f';
      break;
    case '\r':
      *at++ = 'r';
      break;
    default:
      std::memcpy(at, "u00", 3);
      at[3] = kHex[c >> 4];
      at[4] = kHex[c & 15];
      at += 5;
  }
  return at;
}

}  // namespace

char* WriteJsonString(char* at, std::string_view text) {
  *at++ = '"';
  // Copied eight bytes at a time while they need no escape.
  std::size_t clean = 0;
  while (clean + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + clean, 8);
    if (NeedsEscape(w)) break;
    std::memcpy(at + clean, &w, 8);
    clean += 8;
  }
  at += clean;
  for (std::size_t i = clean; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      *at++ = text[i];
    } else {
      at = WriteEscape(at, c);
    }
  }
  *at++ = '"';
  return at;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Most texts need no escape: they are checked eight bytes at a time and copied at once.
  std::size_t clean = 0;
  while (clean + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + clean, 8);
    if (NeedsEscape(w)) break;
    clean += 8;
  }
  std::size_t plain = 0;  // start of the run copied as it is
  for (std::size_t i = clean; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    char escape[6];
    out.append(escape, WriteEscape(escape, c));
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void AppendJsonNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace refserver
