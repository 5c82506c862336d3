// The expand template (or, for a VDRP filter, the expand specification) turned into the
// progressive-expand request: whatever the filter service answers, what is posted next is one
// JSON object with a "batch" of expands. The first byte picks the kind of filter and the paths.

#include <boost/json.hpp>

#include "execution/progressive_query.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/stand_in.h"
#include "services/OruNextGenFilterServices.h"

namespace {

namespace json = boost::json;

VakOmxJsonObject Parsed(const char* text) {
  VakOmxJsonObject o;
  o.LoadFromString(VakOmxUTF8String(text));
  return o;
}

void CheckRequest(std::string_view body) {
  boost::system::error_code ec;
  const json::value doc = json::parse(body, ec);
  ADVFILTER_FUZZ_CHECK(!ec && doc.is_object());
  const json::object* batch =
      doc.get_object().if_contains("batch") ? doc.get_object().at("batch").if_object() : nullptr;
  ADVFILTER_FUZZ_CHECK(batch && batch->if_contains("expands") && batch->at("expands").is_array());
}

}  // namespace

ADVFILTER_FUZZ_TARGET(request_document) {
  if (size == 0) return 0;
  const bool vdrp = (data[0] & 1) != 0;
  const bool withPaths = (data[0] & 2) != 0;
  const std::string answer(advfilter_fuzz::Text(data + 1, size - 1));
  const VakOmxJsonObject options;

  if (!vdrp) {
    // The builder alone, then the driver that posts what it builds.
    VakListValVakUnicodeString rootIds;
    rootIds.Append("ROOT1");
    const VakUnicodeString query = oru_detail::GetProgressiveQuery(
        withPaths ? 1 : 0, rootIds, VakUnicodeString(answer), options);
    CheckRequest(query.view());
  }
  static const VakOmxJsonObject single = Parsed(
      R"({"filter":{"id":"F1"},"referencedObject":{"identifier":"ROOT1","type":"VPMReference"}})");
  static const VakOmxJsonObject several = Parsed(
      R"({"filter":{"id":"F2"},"referencedObjects":[{"identifier":"ROOT1","type":"VPMReference"},)"
      R"({"identifier":"ROOT2","type":"LyxReferenceExtPos"}]})");
  advfilter_fuzz::AnswerWith(answer);
  VakListValVakPLMID roots;
  VakListValVakPLMID objects;
  VakPathsArray paths;
  const VakOmxJsonObject& spec = vdrp ? several : single;
  if (withPaths) {
    OruNextGenFilterServices::ExecuteFilter(spec, roots, paths, nullptr, options);
  } else {
    OruNextGenFilterServices::ExecuteFilter(spec, roots, objects, nullptr, options);
  }
  const auto& asked = advfilter_fuzz::Asked();
  if (asked.size() >= 2) CheckRequest(asked[1].body);
  return 0;
}
