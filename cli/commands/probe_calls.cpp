/*
 * Cuts a stream of bytes into numbered lines and turns a line into a checked probe call.
 * ProbeLines takes pieces of whatever size, keeps an unfinished line between calls to Add, and
 * hands finished lines to its callback; End must follow the last Add, or a last line without a
 * newline is lost. ParseProbeCall reads one such line as a JSON object whose `op` decides which
 * members it must have. Errors leave as ProbeCallError naming the line, with a flag set when the
 * length bound was passed.
 */
#include "cli/commands/probe_calls.h"

#include <boost/json.hpp>
#include <cstring>
#include <set>

#include "platform/data/json.h"

namespace advfilter_cli {

namespace {

[[noreturn]] void FailLine(const std::string& where, const std::string& why) {
  throw ProbeCallError{where + ": " + why, false};
}

// A line read by the module's own JSON reader, as every JSON input of the host is.
boost::json::object ReadLineObject(std::string_view text, const std::string& where) {
  VakOmxJsonObject object;
  std::string why;
  if (object.LoadFromString(VakOmxUTF8String(text), why) < 0) {
    // Matches the reader's message word for word; if that wording changes, such a line is reported
    // by the general message below.
    if (why == "not a JSON object") throw ProbeCallError{where + " is not a JSON object", false};
    throw ProbeCallError{where + " is not JSON: " + why, false};
  }
  return object.Native();
}

}  // namespace

ProbeCall ParseProbeCall(std::string_view text, int lineNumber) {
  const std::string where = "probe line " + std::to_string(lineNumber);
  const boost::json::object line = ReadLineObject(text, where);
  // The checks below rely on this throwing: the statement after a failed check would use the
  // pointer or value just refused.
  auto fail = [&where](const std::string& why) { FailLine(where, why); };
  auto string_member = [&](const char* name) {
    const boost::json::value* v = line.if_contains(name);
    if (!v || !v->is_string()) fail(std::string("\"") + name + "\" must be a string");
    return std::string(v->get_string());
  };

  ProbeCall call;
  call.op = string_member("op");
  // Grows with the members that `op` calls for, and is compared with the whole line at the end.
  std::set<std::string> allowed{"op"};
  if (call.op == "usage" || call.op == "start") {
    call.app = string_member("app");
    const boost::json::value* texts = line.if_contains("texts");
    if (!texts || !texts->is_array() || texts->get_array().size() > 4) {
      fail("\"texts\" must be an array of at most four strings");
    }
    for (const boost::json::value& t : texts->get_array()) {
      if (!t.is_string()) fail("\"texts\" must be an array of at most four strings");
      call.texts.emplace_back(t.get_string());
    }
    // Pads to four, because the code that runs the call reads texts[0] to texts[3]: one text,
    // "execute", is followed by three empty ones.
    call.texts.resize(4);
    allowed.insert({"app", "texts"});
  } else if (call.op != "end") {
    fail("\"op\" must be \"usage\", \"start\" or \"end\"");
  }
  if (call.op == "usage") {
    const boost::json::value* number = line.if_contains("number");
    // A number held as a double, such as 1.5, or as an unsigned value above the signed range is
    // refused, not converted.
    if (!number || !number->is_int64()) fail("\"number\" must be a 64-bit integer");
    call.number = number->get_int64();
    allowed.insert("number");
  } else {
    call.step = string_member("step");
    allowed.insert("step");
  }
  // Refuses members that belong to another `op`, such as "step" in a "usage" line.
  for (const auto& member : line) {
    if (!allowed.count(std::string(member.key()))) {
      fail("unexpected member \"" + std::string(member.key()) + "\"");
    }
  }
  return call;
}

void ProbeLines::Add(const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const char* end = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
    const std::size_t stop = end ? static_cast<std::size_t>(end - data) : size;
    // Tested before appending, so `line_` cannot outgrow the bound even when a line spans many
    // pieces. The newline is not counted.
    if (line_.size() + (stop - at) > kMaxProbeLineBytes) {
      throw ProbeCallError{"probe line " + std::to_string(lineNumber_) + ": longer than " +
                               std::to_string(kMaxProbeLineBytes >> 20) +
                               " MiB, the most a line may hold",
                           true};
    }
    line_.append(data + at, stop - at);
    if (!end) return;
    at = stop + 1;
    // Empty lines are handed over too, which keeps the numbers in step with the input.
    take_(line_, lineNumber_++);
    line_.clear();
  }
}

void ProbeLines::End() {
  // Input that ends with a newline leaves `line_` empty, so no extra line is reported.
  if (!line_.empty()) take_(line_, lineNumber_);
  line_.clear();
}

}  // namespace advfilter_cli
