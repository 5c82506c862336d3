#include "cli/output/json_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "cli/output/printable.h"

namespace advfilter_cli {

namespace {

// Bytes that JSON text must escape, with their short escape where there is one.
char EscapeOf(unsigned char c) {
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
      return c < 0x20 ? 'u' : 0;
  }
}

}  // namespace

void JsonWriter::Indent(std::size_t depth) {
  std::size_t n = depth * 2;
  while (n > 0) {
    const std::size_t chunk = n < OutputSink::kRoom ? n : OutputSink::kRoom;
    std::memset(out_.Room(chunk), ' ', chunk);
    out_.Commit(chunk);
    n -= chunk;
  }
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  const bool comma = counts_.back()++ > 0;
  if (!pretty_) {
    if (comma) out_.Put(',');
    return;
  }
  const std::size_t blanks = counts_.size() * 2;
  if (blanks + 2 > OutputSink::kRoom) {
    if (comma) out_.Put(',');
    out_.Put('\n');
    Indent(counts_.size());
    return;
  }
  char* at = out_.Room(blanks + 2);
  char* const start = at;
  if (comma) *at++ = ',';
  *at++ = '\n';
  std::memset(at, ' ', blanks);
  out_.Commit(static_cast<std::size_t>(at + blanks - start));
}

void JsonWriter::Open(char c) {
  BeforeValue();
  out_.Put(c);
  counts_.push_back(0);
}

void JsonWriter::Close(char c) {
  const std::size_t count = counts_.back();
  counts_.pop_back();
  if (pretty_ && count > 0) {
    out_.Put('\n');
    Indent(counts_.size());
  }
  out_.Put(c);
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Quoted(key);
  out_.Write(pretty_ ? ": " : ":");
  afterKey_ = true;
}

// JSON text of any bytes: the escapes that JSON requires, DEL, C1 characters and the line and
// paragraph separators escaped too (so that no control character reaches a terminal that shows
// the document), and each invalid UTF-8 sequence replaced by U+FFFD, so that the text is UTF-8.
namespace {

// True when none of the eight bytes at `p` needs more than copying: each is printable ASCII and
// neither '"' nor '\\'. The tests find any such byte (they may also flag a plain word, which
// the byte loop then takes).
bool PlainWord(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if (w & kHigh) return false;  // a byte of 0x80 or more
  const auto hasZero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  const bool below = ((w - kOnes * 0x20) & ~w & kHigh) != 0;  // a byte under 0x20
  return !below && !hasZero(w ^ (kOnes * 0x7f)) && !hasZero(w ^ (kOnes * '"')) &&
         !hasZero(w ^ (kOnes * '\\'));
}

// True when every byte of `text` is printable ASCII other than '"' and '\\': the text is its
// own JSON.
bool Plain(std::string_view text) {
  std::size_t i = 0;
  while (i + 8 <= text.size() && PlainWord(text.data() + i)) i += 8;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

char* Copy(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

void JsonWriter::Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (text.size() + 2 <= OutputSink::kRoom && Plain(text)) {
    char* at = out_.Room(text.size() + 2);
    *at = '"';
    std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    out_.Commit(text.size() + 2);
    return;
  }
  out_.Put('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size();) {
    while (i + 8 <= text.size() && PlainWord(text.data() + i)) i += 8;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    char32_t escaped = 0;  // the code point to write as \u00XX or \u20XX
    std::size_t length = 1;
    if (c < 0x80) {
      const char e = EscapeOf(c);
      out_.Write(text.substr(plain, i - plain));
      if (e && e != 'u') {
        const char s[] = {'\\', e};
        out_.Write(std::string_view(s, sizeof s));
        plain = ++i;
        continue;
      }
      escaped = c;  // other C0 characters and DEL
    } else {
      const Utf8Char u = ReadUtf8(text, i);
      length = u.length;
      const bool separator = u.codePoint == 0x2028 || u.codePoint == 0x2029;
      if (u.valid && u.codePoint >= 0xa0 && !separator) {
        i += length;
        continue;
      }
      out_.Write(text.substr(plain, i - plain));
      if (!u.valid) {
        out_.Write("\xef\xbf\xbd");
        plain = i += length;
        continue;
      }
      escaped = u.codePoint;
    }
    const char u[] = {'\\',
                      'u',
                      kHex[(escaped >> 12) & 15],
                      kHex[(escaped >> 8) & 15],
                      kHex[(escaped >> 4) & 15],
                      kHex[escaped & 15]};
    out_.Write(std::string_view(u, sizeof u));
    plain = i += length;
  }
  out_.Write(text.substr(plain));
  out_.Put('"');
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
}

void JsonWriter::Int(long long number) {
  BeforeValue();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.Write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonWriter::Null() {
  BeforeValue();
  out_.Write("null");
}

void JsonWriter::Value(const boost::json::value& value) {
  if (const auto* o = value.if_object()) {
    BeginObject();
    for (const auto& member : *o) {
      Key(member.key());
      Value(member.value());
    }
    EndObject();
  } else if (const auto* a = value.if_array()) {
    BeginArray();
    for (const auto& element : *a) Value(element);
    EndArray();
  } else if (const auto* s = value.if_string()) {
    String(*s);
  } else {
    BeforeValue();
    out_.Write(boost::json::serialize(value));
  }
}

void JsonWriter::Identifier(const VakPLMID& id) {
  if (id.IsNull()) {
    Null();
    return;
  }
  std::string composite;
  const std::string_view physicalId =
      id.IsSimpleId() ? id.PhysicalId() : std::string_view(composite = id.ToString(0).str());
  const std::string_view type = id.Type();
  const std::string_view name = id.Name();
  // The usual identifier, whose texts need no escape, in one piece: as the members below write
  // it, byte for byte.
  const std::size_t depth = counts_.size() + 1;  // of the members
  const std::size_t indent = pretty_ ? 2 * depth : 0;
  const std::size_t size = physicalId.size() + type.size() + name.size() + 4 * indent + 64;
  if (size <= OutputSink::kRoom && Plain(physicalId) && Plain(type) && Plain(name)) {
    BeforeValue();
    char* const start = out_.Room(size);
    char* at = start;
    const auto member = [&](std::string_view head, std::string_view text) {
      if (pretty_) {
        *at++ = '\n';
        std::memset(at, ' ', indent);
        at += indent;
      }
      at = Copy(at, head);
      at = Copy(at, text);
      *at++ = '"';
    };
    *at++ = '{';
    member(pretty_ ? "\"physicalid\": \"" : "\"physicalid\":\"", physicalId);
    *at++ = ',';
    member(pretty_ ? "\"type\": \"" : "\"type\":\"", type);
    *at++ = ',';
    member(pretty_ ? "\"name\": \"" : "\"name\":\"", name);
    if (pretty_) {
      *at++ = '\n';
      std::memset(at, ' ', indent - 2);
      at += indent - 2;
    }
    *at++ = '}';
    out_.Commit(static_cast<std::size_t>(at - start));
    return;
  }
  BeginObject();
  Key("physicalid");
  String(physicalId);
  Key("type");
  String(type);
  Key("name");
  String(name);
  EndObject();
}

}  // namespace advfilter_cli
