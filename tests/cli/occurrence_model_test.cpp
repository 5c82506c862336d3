// The occurrence model: every reading of a path's levels (level by level, by position, over
// numbers of a pool, over a whole array) gives the same levels and the same occurrence key.
#include "cli/output/occurrence_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output/occurrences.h"

namespace {

using advfilter_cli::OccurrenceLevel;

// A path written as "ID/TYPE ..." ("~": an element that was not resolved, the null
// identifier); an identifier named "P..." has no name, the others are named "n" + ID.
VakListValVakPLMID PathOf(const std::string& text) {
  VakListValVakPLMID path;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token == "~") {
      path.Append(VakPLMID_Null);
      continue;
    }
    const std::string id = token.substr(0, token.find('/'));
    const std::string type = token.substr(token.find('/') + 1);
    path.Append(VakPLMID::FromPhysicalId(id, type, id[0] == 'P' ? "" : "n" + id));
  }
  return path;
}

std::string IdOf(const VakPLMID& id) { return id.IsNull() ? "~" : std::string(id.PhysicalId()); }

// Levels written as "OBJECT" or "INSTANCE>OBJECT", separated by blanks.
template <class Element, class Text>
std::string Written(const std::vector<OccurrenceLevel<Element>>& levels, Text text) {
  std::string out;
  for (const auto& l : levels) {
    if (!out.empty()) out += ' ';
    if (l.instance) out += text(*l.instance) + ">";
    out += text(*l.object);
  }
  return out;
}

struct Case {
  const char* what;
  const char* path;
  const char* levels;
  const char* ids;    // the occurrence key
  const char* names;  // the same, by names below the root
};

const Case kCases[] = {
    {"a root alone", "B/Assembly", "B", "B", ""},
    {"instances and references", "B/Assembly W1/VPMInstance WA/Assembly R1/VPMInstance P/Part",
     "B W1>WA R1>P", "B/W1/R1", "nW1/nR1"},
    {"levels without an instance", "B/Assembly WA/Assembly P/Part", "B WA P", "B/WA/P", "nWA/P"},
    {"an instance after an instance", "B/Assembly I1/VPMInstance I2/VPMInstance P/Part",
     "B I1 I2>P", "B/I1/I2", "nI1/nI2"},
    {"instances after instances to the end",
     "B/Assembly I1/VPMInstance I2/VPMInstance I3/VPMInstance", "B I1 I2 I3", "B/I1/I2/I3",
     "nI1/nI2/nI3"},
    {"an instance that ends the path", "B/Assembly I1/VPMInstance", "B I1", "B/I1", "nI1"},
    {"an element not resolved after an instance", "B/Assembly I1/VPMInstance ~ P/Part", "B I1>~ P",
     "B/I1/P", "nI1/P"},
    {"an element not resolved as the root", "~ WA/Assembly", "~ WA", "/WA", "nWA"},
    {"a path that begins with an instance", "I1/VPMInstance P/Part", "I1>P", "I1", ""},
    {"types in any case, ending in instance", "B/Assembly I/myINSTANCE X/Instances P/Part",
     "B I>X P", "B/I/P", "nI/P"},
};

TEST(OccurrenceModel, EveryReadingGivesTheSameLevelsAndKey) {
  VakPathsArray array;
  for (const Case& c : kCases) array.Append(PathOf(c.path));
  const advfilter_cli::PathSteps steps(array);
  std::size_t p = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const VakListValVakPLMID path = PathOf(c.path);

    // Level by level, over identifiers.
    std::vector<advfilter_cli::OccurrenceStep> levels;
    advfilter_cli::OccurrenceSteps(path, levels);
    EXPECT_EQ(Written(levels, IdOf), c.levels);

    // Over numbers of a pool, as a comparison holds its paths.
    const std::vector<VakPLMID> elements(path.begin(), path.end());
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = 0; n < elements.size(); ++n) numbers.push_back(n);
    std::vector<OccurrenceLevel<std::uint32_t>> byNumber;
    advfilter_cli::Levels(
        numbers, [&](std::uint32_t n) { return advfilter_cli::IsInstance(elements[n]); }, byNumber);
    EXPECT_EQ(Written(byNumber, [&](std::uint32_t n) { return IdOf(elements[n]); }), c.levels);

    // By position, and over the whole array with each key a number.
    std::vector<OccurrenceLevel<VakPLMID>> placed, stepped;
    for (std::size_t e = 0; e < elements.size();) {
      const auto place = advfilter_cli::LevelAt(e, e + 1 == elements.size(), [&](std::size_t i) {
        return advfilter_cli::IsInstance(elements[i]);
      });
      placed.push_back(
          {&elements[place.object], place.held ? &elements[place.object - 1] : nullptr});
      e = place.next;
    }
    EXPECT_EQ(Written(placed, IdOf), c.levels);
    for (std::uint64_t e = steps.Begin(p); e < steps.End(p);) {
      const advfilter_cli::PathSteps::Step s = steps.At(e);
      stepped.push_back(
          {&steps.IdAt(s.object), steps.HeldAt(s.object) ? &steps.IdAt(s.object - 1) : nullptr});
      e = s.next;
    }
    EXPECT_EQ(Written(stepped, IdOf), c.levels);
    ++p;

    // The key, from the levels and level by level.
    std::string names, ids;
    advfilter_cli::OccurrenceTexts(levels, names, ids);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(names, c.names);
    advfilter_cli::OccurrenceTexts(path, names, ids);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
