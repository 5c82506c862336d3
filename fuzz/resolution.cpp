// The reader of the resolution service's answer, fed with any answer: a failure changes no value
// of the table, a success gives each asked identifier its own object or none, with only the
// attributes asked.

#include "platform/transport/resolution.h"
#include "fuzz/fuzz_target.h"
#include "platform/data/collections.h"
#include "platform/data/result.h"
#include "platform/host/test_seams.h"

ADVFILTER_FUZZ_TARGET(resolution) {
  static const bool ready = [] {
    vakhost::SetSessionArgument("Url", "http://stand-in.invalid");
    vakhost::SetResolutionAttributes({"material", "revision"});
    return true;
  }();
  (void)ready;
  const std::string answer(advfilter_fuzz::Text(data, size));
  vakhost::SetHttpStandIn([&answer](const vakhost::StandInRequest&, vakhost::StandInReply& reply) {
    reply.body = answer;
    return 0;
  });
  VakPLMIDTable table;
  for (const char* id : {"A", "B", "C", "ROOT0000000000000000000000000001"}) {
    VakPLMID_Any key;
    key.FromString(VakUnicodeString(id));
    table.Insert(key, VakPLMID_Null);
  }
  const int rc = VakAdpQueryPLMIDByPhysicalId(3, table);
  for (const auto& [key, value] : table) {
    if (rc < 0) {
      ADVFILTER_FUZZ_CHECK(value == VakPLMID_Null);
    } else if (!(value == VakPLMID_Null)) {
      ADVFILTER_FUZZ_CHECK(value.PhysicalId() == key.PhysicalId());
      const VakPLMIDAttributes* attributes = value.Attributes();
      ADVFILTER_FUZZ_CHECK(attributes != nullptr);
      attributes->ForEach([](std::string_view name, std::string_view) {
        ADVFILTER_FUZZ_CHECK(name == "material" || name == "revision");
      });
    }
  }
  vakhost::SetHttpStandIn({});
  return 0;
}
