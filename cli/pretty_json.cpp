/*
 * Renders a JSON value by recursion, two spaces per level, with objects and arrays spread over
 * lines and scalars left to Boost.JSON.
 */
#include "cli/pretty_json.h"

namespace advfilter_cli {
namespace {

void Write(const boost::json::value& v, std::string& out, int depth) {
  const auto indent = [&out](int d) { out.append(static_cast<std::size_t>(d) * 2, ' '); };
  if (const auto* o = v.if_object()) {
    // Without this case an empty object would print as braces around a blank line.
    if (o->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& member : *o) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      // Serialising the key as a JSON string adds the quotes and escapes any quote or control
      // character inside it.
      out += boost::json::serialize(boost::json::string(member.key()));
      out += ": ";
      Write(member.value(), out, depth + 1);
    }
    out += "\n";
    indent(depth);
    out += "}";
  } else if (const auto* a = v.if_array()) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& element : *a) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      Write(element, out, depth + 1);
    }
    out += "\n";
    indent(depth);
    out += "]";
  } else {
    out += boost::json::serialize(v);
  }
}

}  // namespace

std::string PrettyJson(const boost::json::value& value) {
  std::string out;
  Write(value, out, 0);
  return out;
}

}  // namespace advfilter_cli
