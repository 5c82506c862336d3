// The reference server's condition parser, fed with any text: it parses or throws a
// ConditionError whose position lies in the text, and a parsed condition evaluates.

#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "server/condition.h"

ADVFILTER_FUZZ_TARGET(condition) {
  const std::string_view text = advfilter_fuzz::Text(data, size);
  refserver::Condition condition;
  try {
    condition = refserver::Condition::Parse(text);
  } catch (const refserver::ConditionError& e) {
    ADVFILTER_FUZZ_CHECK(e.position <= text.size());
    ADVFILTER_FUZZ_CHECK(!e.message.empty());
    return 0;
  }
  static const std::vector<std::string> taxonomies = {"types/VPMReference", "types/Part"};
  static const std::vector<refserver::Attribute> attributes = {
      {"discipline", "Electrical"}, {"hasBinary", "true"}, {"", ""}};
  const refserver::Subject subjects[] = {
      {"ABC123", "VPMReference", "Hub Motor", &taxonomies, &attributes},
      {"", "", "", nullptr, nullptr},
      {"X", "reltypes/Route", "Route \"1\"", &taxonomies, nullptr},
  };
  for (const refserver::Subject& subject : subjects) {
    const bool matches = condition.Matches(subject);
    if (condition.MatchesEverything()) ADVFILTER_FUZZ_CHECK(matches);
  }
  return 0;
}
