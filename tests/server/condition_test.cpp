/*
 * Checks the parser and matcher of the condition language in which the graph exclusions are
 * written. One table of texts is parsed and matched against a handful of fixed subjects, and a
 * second table holds texts that must be refused, each with the offset the error has to report. The
 * last test sets very deep nesting against a flat chain of the same length, to tell depth from
 * mere size. The subjects are constants read through views, so the cases do not affect one
 * another.
 */
#include "server/condition.h"

#include <gtest/gtest.h>

#include "tests/server/module_conditions.h"

#include <string>
#include <vector>

namespace refserver {
namespace {

using test::kObjectExclusion;
using test::kRelationExclusion;

struct TestSubject {
  std::string id, type, name;
  std::vector<std::string> taxonomies;
  std::vector<Attribute> attributes;
  // The view points at this object's two vectors instead of holding copies of them, so it must not
  // outlive the subject it came from.
  Subject View() const { return {id, type, name, &taxonomies, &attributes}; }
};

const TestSubject kPart{"P",
                        "Part",
                        "Hub Motor",
                        {"types/Part", "types/VPMReference", "types/PLMCoreReference"},
                        {{"discipline", "Electrical"}, {"hasBinary", "true"}}};
// Its own type is ElecPort, and PLMPort appears in the taxonomy alone. That is why the exclusion
// catches it while type:"PLMPort" does not match.
const TestSubject kPort{
    "Q", "ElecPort", "Motor Power Port", {"types/ElecPort", "types/PLMPort"}, {}};
const TestSubject kConnection{
    "C", "ElecConnection", "Power Cable", {"types/ElecConnection", "types/PLMConnection"}, {}};
// The name holds the two characters that need a backslash inside a quoted term: the quote and the
// backslash itself.
const TestSubject kQuoted{"D", "Drawing", "Say \"hi\" \\ bye", {"types/Drawing"}, {}};
const TestSubject kInstance{
    "I", "VPMInstance", "Hub Motor.1", {"reltypes/VPMInstance", "reltypes/PLMInstance"}, {}};
// Excluded through reltypes/Route, further up its taxonomy; the exclusion does not name its own
// type.
const TestSubject kHarnessRoute{"H",
                                "HarnessRoute",
                                "Drive Harness Route",
                                {"reltypes/HarnessRoute", "reltypes/Route", "reltypes/PLMRelation"},
                                {}};
const TestSubject kContributes{
    "T", "Contributes To", "Stress", {"reltypes/Contributes To", "reltypes/PLMRelation"}, {}};

struct MatchCase {
  std::string condition;
  const TestSubject* subject;
  bool expected;
};

TEST(Condition, MatchesAsTheTableSays) {
  const std::vector<MatchCase> cases = {
      // The module's exclusions: subtypes are excluded through their taxonomy.
      {kObjectExclusion, &kPart, true},
      {kObjectExclusion, &kPort, false},
      {kObjectExclusion, &kConnection, false},
      {kRelationExclusion, &kInstance, true},
      {kRelationExclusion, &kHarnessRoute, false},
      {kRelationExclusion, &kContributes, false},
      // The module's exclusion narrowed by a caller's condition.
      {kObjectExclusion + " AND (name:\"Hub Motor\")", &kPart, true},
      {kObjectExclusion + " AND (name:\"Fork\")", &kPart, false},
      {kObjectExclusion + " AND (Motor)", &kPort, false},
      // Field terms.
      {"flattenedtaxonomies:\"types/VPMReference\"", &kPart, true},
      {"flattenedtaxonomies:\"types/VPM\"", &kPart, false},
      {"flattenedtaxonomies:\"types/VPM*\"", &kPart, true},
      {"type:\"PLMPort\"", &kPort, false},
      {"type:ElecPort", &kPort, true},
      {"name:\"Hub\"", &kPart, false},
      {"name:Hub*", &kPart, true},
      {"physicalid:P", &kPart, true},
      {"discipline:Electrical", &kPart, true},
      {"discipline:Electrical", &kPort, false},
      {"name:\"Say \\\"hi\\\" \\\\ bye\"", &kQuoted, true},
      // Plain terms: any of type, name and attribute values, ignoring case.
      {"motor", &kPart, true},
      {"ELECTRICAL", &kPart, true},
      {"\"power port\"", &kPort, true},
      {"elecport", &kPort, true},
      {"Fork", &kPart, false},
      // Operators and their precedence: NOT, then AND, then OR.
      {"NOT NOT type:Part", &kPart, true},
      {"type:Fork OR type:Part AND name:Nope", &kPart, false},
      {"(type:Fork OR type:Part) AND name:\"Hub Motor\"", &kPart, true},
      {"hasBinary:true AND NOT discipline:Mechanical", &kPart, true},
      {"type:Fork OR type:Rim OR type:Part", &kPart, true},
      // The empty condition matches everything.
      {"", &kPort, true},
      {"   ", &kPart, true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.condition + " on " + c.subject->name);
    EXPECT_EQ(Condition::Parse(c.condition).Matches(c.subject->View()), c.expected);
  }
}

struct ErrorCase {
  std::string condition;
  std::size_t position;
};

TEST(Condition, RejectsTextOutsideTheGrammarAndSaysWhere) {
  // Offsets count from 0. Where something is missing at the end, the offset is the length of the
  // text: the first case has 1 + 19 + 1 + 15 = 36 characters. An unterminated quote is reported
  // where it opens, at 5. A lower-case "and" is no operator, so it is refused at 10 as a second
  // term without one before it.
  const std::vector<ErrorCase> cases = {
      {"(flattenedtaxonomies:\"types/PLMPort\"", 36},
      {"flattenedtaxonomies:", 20},
      {"NOT", 3},
      {"a AND", 5},
      {"a OR OR b", 5},
      {"name:\"unterminated", 5},
      {"()", 1},
      {"a)", 1},
      {":x", 0},
      {"a b", 2},
      {"type:Part and name:x", 10},
      {kObjectExclusion + " AND", kObjectExclusion.size() + 4},
      {kObjectExclusion + ")", kObjectExclusion.size()},
      {"name:(x)", 5},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.condition);
    try {
      Condition::Parse(c.condition);
      // Reached just when Parse did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const ConditionError& e) {
      EXPECT_EQ(e.position, c.position) << e.message;
      EXPECT_NE(e.message.find("offset " + std::to_string(c.position)), std::string::npos)
          << e.message;
    }
  }
}

TEST(Condition, DeepNestingIsRefusedNotOverflowed) {
  // The parentheses balance around a valid term, so depth alone can be the cause of the refusal.
  const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_THROW(Condition::Parse(deep), ConditionError);
  const std::string nots = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "NOT ";
    return s + "a";
  }();
  EXPECT_THROW(Condition::Parse(nots), ConditionError);
  // A long flat chain is fine: it does not nest.
  std::string chain = "type:Part";
  // The first term matches kPart and the 100000 added ones do not, so a single true operand has to
  // carry the whole chain.
  for (int i = 0; i < 100000; ++i) chain += " OR type:Fork";
  EXPECT_TRUE(Condition::Parse(chain).Matches(kPart.View()));
}

}  // namespace
}  // namespace refserver
