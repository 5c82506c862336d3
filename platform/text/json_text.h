// JSON strings and numbers written straight into a buffer or a writer of one's own, without a
// document in between.
//
//   vak_text::AppendJsonString(body, name);                  // as Boost.JSON serialises it
//   vak_text::WriteJsonString<vak_text::JsonQuoting::kPrintable>(
//       text, [&](std::string_view part) { sink.Write(part); });
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace vak_text {

enum class JsonQuoting {
  // The escapes that JSON requires (quote, backslash, the C0 characters), byte for byte as
  // Boost.JSON's serializer writes them; every other byte as it is.
  kRequired,
  // Those, and DEL, the C1 characters and the line and paragraph separators escaped too, so
  // that no control character reaches a terminal that shows the document, and each invalid
  // UTF-8 sequence replaced by U+FFFD, so that the text is UTF-8.
  kPrintable,
};

namespace text_detail {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

constexpr bool HasZeroByte(std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; }

// True when none of the eight bytes at `p` needs more than copying. The tests find any byte that
// does (they may also flag a plain word, which the byte loop then takes).
template <JsonQuoting how>
inline bool PlainWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (how == JsonQuoting::kPrintable) {
    if (w & kHigh) return false;  // a byte of 0x80 or more: read as UTF-8
    if (HasZeroByte(w ^ (kOnes * 0x7f))) return false;
  }
  const bool below = ((w - kOnes * 0x20) & ~w & kHigh) != 0;  // a byte under 0x20
  return !below && !HasZeroByte(w ^ (kOnes * '"')) && !HasZeroByte(w ^ (kOnes * '\\'));
}

template <JsonQuoting how>
constexpr bool PlainByte(unsigned char c) {
  if constexpr (how == JsonQuoting::kPrintable) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  } else {
    return c >= 0x20 && c != '"' && c != '\\';
  }
}

// The short escape of a byte under 0x80 that has one, else 0.
constexpr char ShortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

}  // namespace text_detail

// Writes `text` as a JSON string, quotes included, through `write` (called with each
// std::string_view in turn). Runs of bytes that need no escape, the usual text, are checked
// eight bytes at a time and written at once.
template <JsonQuoting how, class Write>
void WriteJsonString(std::string_view text, Write&& write) {
  using namespace text_detail;
  write(std::string_view("\"", 1));
  std::size_t plain = 0;  // start of the run written as it is
  for (std::size_t i = 0; i < text.size();) {
    while (i + 8 <= text.size() && PlainWord<how>(text.data() + i)) i += 8;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (PlainByte<how>(c)) {
      ++i;
      continue;
    }
    char32_t escaped = c;  // the code point to write as \uXXXX
    std::size_t length = 1;
    if (c >= 0x80) {  // kPrintable only
      const Utf8Char u = ReadUtf8(text, i);
      length = u.length;
      const bool separator = u.codePoint == 0x2028 || u.codePoint == 0x2029;
      if (u.valid && u.codePoint >= 0xa0 && !separator) {
        i += length;
        continue;
      }
      write(text.substr(plain, i - plain));
      if (!u.valid) {
        write(kReplacement);
        plain = i += length;
        continue;
      }
      escaped = u.codePoint;
    } else {
      write(text.substr(plain, i - plain));
      if (const char e = ShortEscape(c)) {
        const char s[] = {'\\', e};
        write(std::string_view(s, sizeof s));
        plain = ++i;
        continue;
      }
    }
    const char u[] = {'\\',
                      'u',
                      kHex[(escaped >> 12) & 15],
                      kHex[(escaped >> 8) & 15],
                      kHex[(escaped >> 4) & 15],
                      kHex[escaped & 15]};
    write(std::string_view(u, sizeof u));
    plain = i += length;
  }
  write(text.substr(plain));
  write(std::string_view("\"", 1));
}

// The most bytes that `text` of `n` bytes takes as a JSON string of JsonQuoting::kRequired
// (every byte escaped as \u00XX).
constexpr std::size_t JsonStringBound(std::size_t n) { return 2 + 6 * n; }

// Writes `text` as a JSON string of JsonQuoting::kRequired at `at`, which has room for
// JsonStringBound(text.size()) bytes; returns the end of what it wrote. A text that needs no
// escape, the usual one, is copied eight bytes at a time while it is checked.
inline char* WriteJsonStringAt(char* at, std::string_view text) {
  using namespace text_detail;
  char* p = at;
  *p++ = '"';
  std::size_t i = 0;
  for (; i + 8 <= text.size() && PlainWord<JsonQuoting::kRequired>(text.data() + i); i += 8) {
    std::memcpy(p, text.data() + i, 8);
    p += 8;
  }
  for (; i < text.size() && PlainByte<JsonQuoting::kRequired>(static_cast<unsigned char>(text[i]));
       ++i) {
    *p++ = text[i];
  }
  if (i == text.size()) {
    *p++ = '"';
    return p;
  }
  p = at;  // an escape: the whole text again, the general way
  WriteJsonString<JsonQuoting::kRequired>(text, [&p](std::string_view part) {
    if (!part.empty()) std::memcpy(p, part.data(), part.size());
    p += part.size();
  });
  return p;
}

// Appends `text` as a JSON string, quotes included, as Boost.JSON's serializer writes it.
inline void AppendJsonString(std::string& out, std::string_view text) {
  WriteJsonString<JsonQuoting::kRequired>(text,
                                          [&out](std::string_view part) { out.append(part); });
}

inline void AppendJsonNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

inline void AppendJsonBool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace vak_text
