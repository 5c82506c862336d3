// JSON written straight to an output sink, indented as PrettyJson indents it (two blanks a level,
// "key": value) or on one line as boost::json::serialize writes it, byte for byte.
#pragma once

#include <boost/json.hpp>
#include <string_view>
#include <vector>

#include "cli/output/sink.h"
#include "platform/data/plmid.h"

namespace advfilter_cli {

class JsonWriter {
 public:
  JsonWriter(OutputSink& out, bool pretty) : out_(out), pretty_(pretty) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void String(std::string_view text);
  void Int(long long number);
  void Null();
  void Value(const boost::json::value& value);
  // {"physicalid", "type", "name"} and "attributes" when resolution asked for some, or null for
  // the null identifier.
  void Identifier(const VakPLMID& id);
  // "attributes": {NAME: VALUE, ...}, a member of the open object.
  void Attributes(const VakPLMIDAttributes& attributes);

  // A writer to `out` that goes on where this one is, inside an open array of which `before`
  // elements are written: for elements rendered elsewhere (cli/output/pieces.h).
  JsonWriter Continuing(OutputSink& out, std::size_t before) const {
    JsonWriter w(out, pretty_);
    w.counts_ = counts_;
    w.counts_.back() = before;
    return w;
  }
  // Counts `n` elements of the open array as written by such writers.
  void Written(std::size_t n) { counts_.back() += n; }

 private:
  void BeforeValue();
  void Open(char c);
  void Close(char c);
  void Quoted(std::string_view text);
  void Indent(std::size_t depth);

  OutputSink& out_;
  bool pretty_;
  bool afterKey_ = false;
  std::vector<std::size_t> counts_;  // elements written so far, one per open container
};

}  // namespace advfilter_cli
