/*
 * Implements character-based operations on UTF-8 text and conversions between text and integers.
 * Callers give positions in characters while the text is stored as bytes, so searching and cutting
 * first turn a position into a byte offset, then work on bytes. A search turns its result back
 * into characters by counting the bytes that start one.
 */
#include "platform/data/strings.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/data/result.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Byte offset of character position `chars`, or text.size() when the text is shorter.
std::size_t ByteOffset(std::string_view text, int chars) {
  if (chars <= 0) return 0;
  std::size_t i = 0;
  int seen = 0;
  while (i < text.size()) {
    // In "aéb" (bytes 61 C3 A9 62) position 2 gives offset 3: A9 is passed over without being
    // counted.
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
      if (seen == chars) return i;
      ++seen;
    }
    ++i;
  }
  return text.size();
}

int CharCount(std::string_view text, std::size_t bytes) {
  int n = 0;
  for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) ++n;
  }
  return n;
}

}  // namespace

int VakUnicodeString::GetLengthInChar() const { return CharCount(text_, text_.size()); }

VakUnicodeString VakUnicodeString::SubString(int start, int count) const {
  if (count <= 0 || start < 0) return {};
  // In ASCII text character and byte positions coincide, so no offsets need to be scanned for.
  if (IsAscii(text_)) {
    const auto s = static_cast<std::size_t>(start);
    // std::string::substr throws when the start is past the end.
    if (s >= text_.size()) return {};
    return VakUnicodeString(text_.substr(s, static_cast<std::size_t>(count)));
  }
  const std::size_t from = ByteOffset(text_, start);
  const std::size_t to = ByteOffset(text_, start + count);
  return VakUnicodeString(text_.substr(from, to - from));
}

int VakUnicodeString::SearchSubString(const VakUnicodeString& what, int start, int mode) const {
  if (start < 0) start = 0;
  const std::size_t from = ByteOffset(text_, start);
  if (from > text_.size()) return -1;
  std::size_t at = std::string::npos;
  // In "abab", "ab" is found at 2 from start 2 but not from start 3, where a single byte is left.
  if (mode == 2) {
    // Only an occurrence that ends the text counts.
    if (what.text_.size() <= text_.size() - from &&
        text_.compare(text_.size() - what.text_.size(), what.text_.size(), what.text_) == 0) {
      at = text_.size() - what.text_.size();
    }
  } else {
    at = text_.find(what.text_, from);
  }
  if (at == std::string::npos) return -1;
  return CharCount(text_, at);
}

// The format is ignored; the text is replaced by the plain decimal form.
VakUnicodeString& VakUnicodeString::BuildFromNum(int value, const char* /*format*/) {
  text_ = std::to_string(value);
  return *this;
}

int VakUnicodeString::ConvertToNum(int* value, const char* /*format*/) const {
  if (!value) return VAK_E_INVALIDARG;
  // Like scanf's "%d": leading blanks, an optional sign and digits; the rest is ignored.
  const char* p = text_.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  const char* begin = p;
  // std::from_chars accepts a minus sign but no plus, so `begin` moves past '+' and stays on '-'.
  if (*p == '+') ++p, ++begin;
  if (*p == '-') ++p;
  if (*p < '0' || *p > '9') return VAK_E_FAIL;
  long long parsed = 0;
  const char* end = text_.c_str() + text_.size();
  auto [ptr, ec] = std::from_chars(begin, end, parsed);
  // On overflow from_chars leaves `parsed` unchanged, so the sign picks the limit.
  if (ec == std::errc::result_out_of_range) {
    parsed = (*begin == '-') ? INT32_MIN : INT32_MAX;
  } else if (ec != std::errc()) {
    return VAK_E_FAIL;
  }
  // Values that fit 64 bits but not 32 are clamped: 99999999999 becomes 2147483647.
  if (parsed > INT32_MAX) parsed = INT32_MAX;
  if (parsed < INT32_MIN) parsed = INT32_MIN;
  *value = static_cast<int>(parsed);
  (void)ptr;
  return VAK_S_OK;
}

int VakUnicodeString::ConvertToUTF8(char* buffer, int* size) const {
  if (!size) return VAK_E_INVALIDARG;
  if (buffer) std::memcpy(buffer, text_.data(), text_.size());
  *size = static_cast<int>(text_.size());
  return VAK_S_OK;
}
