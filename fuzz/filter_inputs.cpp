// The user's specification and options as the host reads them, by the module's JSON reader in
// its form for texts that people wrote, handed to the filter execution: the first byte picks
// which of the two the rest is and whether paths are asked. Whatever the text, the reader takes
// one object or says why not, and every request that the module then posts is one JSON object.

#include <boost/json.hpp>

#include "fuzz/fuzz_target.h"
#include "fuzz/stand_in.h"
#include "services/OruNextGenFilterServices.h"

namespace {

VakOmxJsonObject Parsed(const char* text) {
  VakOmxJsonObject o;
  o.LoadFromString(VakOmxUTF8String(text));
  return o;
}

}  // namespace

ADVFILTER_FUZZ_TARGET(filter_inputs) {
  if (size == 0) return 0;
  const bool isOptions = (data[0] & 1) != 0;
  const bool withPaths = (data[0] & 2) != 0;
  const std::string_view text = advfilter_fuzz::Text(data + 1, size - 1);
  VakOmxJsonObject given;
  std::string why;
  const int read = given.LoadFromString(VakOmxUTF8String(text), why);
  ADVFILTER_FUZZ_CHECK((read >= 0) == why.empty());
  if (read < 0) return 0;

  static const VakOmxJsonObject spec = Parsed(
      R"({"filter":{"id":"F1"},"referencedObject":{"identifier":"ROOT1","type":"VPMReference"}})");
  // One answer for every service: a template to merge into, and a usable expand answer.
  advfilter_fuzz::AnswerWith(
      R"({"server_condition":"kept","results":[{"resourceid":"ROOT1"},{"Path":["ROOT1"]}]})");
  const VakOmxJsonObject& filter = isOptions ? spec : given;
  const VakOmxJsonObject options = isOptions ? given : VakOmxJsonObject();
  VakListValVakPLMID roots;
  VakListValVakPLMID objects;
  VakPathsArray paths;
  if (withPaths) {
    OruNextGenFilterServices::ExecuteFilter(filter, roots, paths, nullptr, options);
  } else {
    OruNextGenFilterServices::ExecuteFilter(filter, roots, objects, nullptr, options);
  }
  for (const vakhost::StandInRequest& request : advfilter_fuzz::Asked()) {
    if (!request.post) continue;
    boost::system::error_code ec;
    const boost::json::value body = boost::json::parse(request.body, ec);
    ADVFILTER_FUZZ_CHECK(!ec && body.is_object());
  }
  return 0;
}
