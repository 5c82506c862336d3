/*
 * Writes JSON token by token into an output sink, with commas and line breaks decided by one
 * shared state: a stack holding the element count of each open container, and a flag set between a
 * key and its value. Values and keys pass through the same separator step before their own text,
 * so callers never write punctuation, but they must pair each opening with its closing.
 * Identifiers have a second route that composes the whole object in the sink's buffer and must
 * give the same bytes as the general calls, so a change of layout has to be made in both.
 */
#include "cli/output/json_writer.h"

#include <charconv>
#include <cstring>

#include "platform/text/json_text.h"

namespace advfilter_cli {

// Two blanks a level, in pieces of at most kRoom, so the depth isn't bounded by what one Room call
// is asked for.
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
  // The key has already written the separator and counted the member, so its value adds neither.
  // In {"a":1,"b":2} the count goes 0, 1, 2 at the two keys, and the comma comes at "b", which
  // finds 1.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // With no container open this is the root value, which has no separator and no line break before
  // it.
  if (counts_.empty()) return;
  const bool comma = counts_.back()++ > 0;
  if (!pretty_) {
    if (comma) out_.Put(',');
    return;
  }
  // The 2 added to the blanks below is for the comma and the line break; indentation too wide for
  // one piece goes through Indent.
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

// Needs an open container. The count is popped first so that the bracket is indented at the level
// outside; an empty container stays {} or [] even when indented.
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

namespace {

// True when every byte of `text` is printable ASCII other than '"' and '\\': the text is its
// own JSON.
bool Plain(std::string_view text) {
  using vak_text::JsonQuoting;
  // Eight bytes at a time while a whole word remains, then the rest singly: 19 bytes take two
  // words and three single bytes.
  std::size_t i = 0;
  while (i + 8 <= text.size() &&
         vak_text::text_detail::PlainWord<JsonQuoting::kPrintable>(text.data() + i)) {
    i += 8;
  }
  for (; i < text.size(); ++i) {
    if (!vak_text::text_detail::PlainByte<JsonQuoting::kPrintable>(
            static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

char* Copy(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

// JSON text of any bytes, as it may reach a terminal that shows the document and be read as
// UTF-8 (vak_text::JsonQuoting::kPrintable); a short plain text straight into the sink's buffer.
void JsonWriter::Quoted(std::string_view text) {
  if (text.size() + 2 <= OutputSink::kRoom && Plain(text)) {
    char* at = out_.Room(text.size() + 2);
    *at = '"';
    std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    out_.Commit(text.size() + 2);
    return;
  }
  vak_text::WriteJsonString<vak_text::JsonQuoting::kPrintable>(
      text, [this](std::string_view part) { out_.Write(part); });
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
}

void JsonWriter::Int(long long number) {
  BeforeValue();
  // The longest long long, with its sign, has 20 characters, so to_chars can't run out of room; it
  // writes no terminator, hence the length taken from its end pointer.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.Write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonWriter::Null() {
  BeforeValue();
  out_.Write("null");
}

// Recurses once per nesting level. Strings and keys go through Quoted to get its escaping; only
// numbers, booleans and null are left to boost.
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
  // Declared out here because physicalId may view it, and must stay valid until the end of the
  // method.
  std::string composite;
  const std::string_view physicalId =
      id.IsSimpleId() ? id.PhysicalId() : std::string_view(composite = id.ToString(0).str());
  const std::string_view type = id.Type();
  const std::string_view name = id.Name();
  const VakPLMIDAttributes* attributes = id.Attributes();
  // The usual identifier, whose texts need no escape, in one piece: as the members below write
  // it, byte for byte. Its attributes too when theirs need none either.
  const std::size_t depth = counts_.size() + 1;  // of the members
  const std::size_t indent = pretty_ ? 2 * depth : 0;
  std::size_t size = physicalId.size() + type.size() + name.size() + 4 * indent + 64;
  bool plainAttributes = attributes != nullptr;
  if (attributes) {
    size += 32 + indent;
    attributes->ForEach([&](std::string_view n, std::string_view v) {
      size += n.size() + v.size() + indent + 10;
      plainAttributes = plainAttributes && Plain(n) && Plain(v);
    });
  }
  if (size <= OutputSink::kRoom && Plain(physicalId) && Plain(type) && Plain(name)) {
    // Comes before Room because it writes to the sink itself; it also counts the identifier in its
    // container, which both exits of this branch rely on.
    BeforeValue();
    char* const start = out_.Room(size);
    char* at = start;
    const auto line = [&](std::size_t blanks) {
      if (pretty_) {
        *at++ = '\n';
        std::memset(at, ' ', blanks);
        at += blanks;
      }
    };
    const auto member = [&](std::string_view head, std::string_view text) {
      line(indent);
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
    if (attributes && !plainAttributes) {
      // The object stays open for its attributes, as its three members left it.
      out_.Commit(static_cast<std::size_t>(at - start));
      // Three members are already written, so the count of 3 makes the key "attributes" start with
      // a comma and EndObject put its brace on a new line.
      counts_.push_back(3);
      Attributes(*attributes);
      EndObject();
      return;
    }
    if (attributes) {
      *at++ = ',';
      line(indent);
      at = Copy(at, pretty_ ? "\"attributes\": {" : "\"attributes\":{");
      bool first = true;
      attributes->ForEach([&](std::string_view n, std::string_view v) {
        if (!first) *at++ = ',';
        first = false;
        line(indent + 2);
        *at++ = '"';
        at = Copy(at, n);
        at = Copy(at, pretty_ ? "\": \"" : "\":\"");
        at = Copy(at, v);
        *at++ = '"';
      });
      // Without any attribute the braces stay together as {}, as Close leaves an empty container.
      if (!first) line(indent);
      *at++ = '}';
    }
    // On one line indent is 0 and the subtraction wraps, but line() then ignores its argument;
    // when indented, depth is at least 1 and indent at least 2.
    line(indent - 2);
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
  if (attributes) Attributes(*attributes);
  EndObject();
}

// Key needs an open object here, and supplies the comma after the members before it.
void JsonWriter::Attributes(const VakPLMIDAttributes& attributes) {
  Key("attributes");
  BeginObject();
  attributes.ForEach([this](std::string_view name, std::string_view value) {
    Key(name);
    String(value);
  });
  EndObject();
}

}  // namespace advfilter_cli
