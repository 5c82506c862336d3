/*
 * Turns command-line text into platform identifiers, and identifiers into the JSON that the
 * documents hold; the list form applies the single one to each element.
 */
#include "cli/identifiers.h"

#include <utility>
#include <vector>

namespace advfilter_cli {

// Splits at each '/' and keeps empty pieces: "a/b" gives the parts "a" and "b", "a/" gives "a" and
// an empty part.
VakPLMID ParseIdentifier(const std::string& text) {
  if (text.empty()) return VakPLMID_Null;
  if (text.find('/') == std::string::npos) return VakPLMID::FromPhysicalId(text);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('/', start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return VakPLMID::Composite(std::move(parts));
}

boost::json::value IdentifierJson(const VakPLMID& id) {
  if (id.IsNull()) return nullptr;
  boost::json::object o{{"physicalid", id.ToString(0).str()},
                        {"type", std::string(id.Type())},
                        {"name", std::string(id.Name())}};
  // The member "attributes" is there only when the identifier has an attribute set.
  if (const VakPLMIDAttributes* attributes = id.Attributes()) {
    boost::json::object& values = o["attributes"].emplace_object();
    attributes->ForEach(
        [&values](std::string_view name, std::string_view value) { values[name] = value; });
  }
  return o;
}

// A null identifier stays in the list as a JSON null, so positions match the source.
boost::json::array IdentifiersJson(const VakListValVakPLMID& ids) {
  boost::json::array out;
  out.reserve(static_cast<std::size_t>(ids.Size()));
  for (const VakPLMID& id : ids) out.push_back(IdentifierJson(id));
  return out;
}

}  // namespace advfilter_cli
