#include "cli/output/json_writer.h"

#include <charconv>

#include "platform/text/json_text.h"

namespace advfilter_cli {

void JsonWriter::Indent(std::size_t depth) {
  static constexpr char kBlanks[] =
      "                                                                ";
  std::size_t n = depth * 2;
  while (n > 0) {
    const std::size_t chunk = n < sizeof kBlanks - 1 ? n : sizeof kBlanks - 1;
    out_.Write(std::string_view(kBlanks, chunk));
    n -= chunk;
  }
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.Put(',');
  if (pretty_) {
    out_.Put('\n');
    Indent(counts_.size());
  }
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

// JSON text of any bytes, as it may reach a terminal that shows the document and be read as
// UTF-8 (vak_text::JsonQuoting::kPrintable).
void JsonWriter::Quoted(std::string_view text) {
  vak_text::WriteJsonString<vak_text::JsonQuoting::kPrintable>(
      text, [this](std::string_view part) { out_.Write(part); });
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
  BeginObject();
  Key("physicalid");
  if (id.IsSimpleId()) {
    String(id.PhysicalId());
  } else {
    String(id.ToString(0).str());
  }
  Key("type");
  String(id.Type());
  Key("name");
  String(id.Name());
  EndObject();
}

}  // namespace advfilter_cli
