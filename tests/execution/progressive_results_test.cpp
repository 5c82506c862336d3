/*
 * Runs complete answers through the one-call parse and checks the status, the object list, the
 * paths and the requests made to the resolution server. The parse gathers the roots and the
 * identifiers of object items, resolves them together, and then turns each path element into the
 * object of that identifier or into null. The object list is replaced by each parse, while new
 * paths go behind those already there. The table covers usable answers, each in a fresh fixture
 * with its own server. The single tests after it cover unusable answers, failing queries, existing
 * paths and objects known to the session.
 */
#include <string>
#include <vector>

#include "execution/progressive_results.h"
#include "tests/execution/progressive_results_support.h"

namespace {

using advfilter_test::Ids;
using advfilter_test::ParserTest;
using advfilter_test::Texts;
using Lists = std::vector<std::vector<std::string>>;

struct ParseCase {
  const char* name;
  std::vector<std::string> roots;
  // A bare pointer, so the text must outlive the test run. Literals do, and so does the
  // namespace-level kManyObjects.
  const char* answer;
  std::vector<std::string> objects;  // in the table's order: roots, then object items
  Lists paths;
  int requests;  // resolution requests made
};

// Keeps the answer text out of GoogleTest's messages, which name the case instead.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Object items X0 to X(n - 1), known to nobody, each followed by a comma.
std::string Unknown(int from, int to) {
  // The upper bound is left out: Unknown(30, 34) gives X30 to X33. Since the text ends in a comma,
  // another item must follow it in the array.
  std::string items;
  for (int i = from; i < to; ++i) items += R"({"resourceid":"X)" + std::to_string(i) + R"("},)";
  return items;
}
// Names 38 different identifiers, of which the server knows B, A and C. They are expected in the
// order of their first appearance, so B comes before A and its second mention changes nothing. The
// text of 300 letters is known to nobody and drops out like the X items.
const std::string kManyObjects = R"({"results":[)" + Unknown(0, 30) + R"({"resourceid":"B"},)" +
                                 Unknown(30, 34) + R"({"resourceid":")" + std::string(300, 'L') +
                                 R"("},{"resourceid":"A"},{"resourceid":"C"},{"resourceid":"B"}]})";

class ParseResults : public ParserTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseResults, ObjectsAndPaths) {
  const ParseCase& c = GetParam();
  VakListValVakPLMID objects;
  // An entry from before the call, which must be gone afterwards: the parse replaces this list.
  objects.Append(VakPLMID::FromPhysicalId("STALE"));
  VakPathsArray paths;
  const int rc = oru_detail::ParseProgressiveExpandResults(VakUnicodeString(c.answer),
                                                           Texts(c.roots), objects, paths);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Ids(objects), c.objects);
  EXPECT_EQ(Ids(paths), c.paths);
  // The fixture is new for each case, so this counts the requests of one parse. However many
  // identifiers there are, one request is expected, and none when there is neither a root nor an
  // object item.
  EXPECT_EQ(static_cast<int>(server.Requests("/resources/platform/objects/resolve").size()),
            c.requests);
}

// A path element resolves only if it is a root or the identifier of an object item: C is known to
// the server, yet ["R1","C",7,"A"] gives null for it, as for the 7. An item with a non-empty
// resourceid is an object and its Path is passed over; with an empty one the Path counts. Of a
// repeated member the last holds, so Path ["A","B"] followed by ["B","A"] gives B, A. A root that
// nobody knows is missing from the objects.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseResults,
    ::testing::Values(
        ParseCase{"RootsObjectsAndAPath",
                  {"R1", "R2"},
                  R"({"results":[{"resourceid":"A"},{"resourceid":"B"},{"resourceid":"R1"},)"
                  R"({"Path":["R1","A","B"]}]})",
                  {"R1", "R2", "A", "B"},
                  {{"R1", "A", "B"}},
                  1},
        ParseCase{"DuplicateObjectListedOnce",
                  {},
                  R"({"results":[{"resourceid":"A"},{"resourceid":"A"}]})",
                  {"A"},
                  {},
                  1},
        ParseCase{"UnresolvedObjectKeepsItsPlace",
                  {"R1"},
                  R"({"results":[{"resourceid":"X"},{"resourceid":"A"},{"Path":["R1","X","A"]}]})",
                  {"R1", "A"},
                  {{"R1", "null", "A"}},
                  1},
        ParseCase{"ElementOutsideTheTableIsNull",
                  {"R1"},
                  R"({"results":[{"resourceid":"A"},{"Path":["R1","C",7,"A"]}]})",
                  {"R1", "A"},
                  {{"R1", "null", "null", "A"}},
                  1},
        ParseCase{"EmptyAndRepeatedPaths",
                  {"R1"},
                  R"({"results":[{"Path":[]},{"Path":["R1"]},{"Path":["R1"]}]})",
                  {"R1"},
                  {{}, {"R1"}, {"R1"}},
                  1},
        ParseCase{
            "ObjectItemWithPathIsAnObject",
            {"R1"},
            R"({"results":[{"resourceid":"B","Path":["R1","B"]},{"resourceid":"","Path":["B"]}]})",
            {"R1", "B"},
            {{"B"}},
            1},
        ParseCase{"SkippedItems",
                  {"R1"},
                  R"({"results":[1,"A",null,[],{},{"resourceid":5},{"Path":"R1"},{"Path":{"a":1}},)"
                  R"({"other":"A"},{"resourceid":"A"}]})",
                  {"R1", "A"},
                  {},
                  1},
        ParseCase{"EmptyResultsGiveTheRoots",
                  {"R1", "X", "R2"},
                  R"({"results":[]})",
                  {"R1", "R2"},
                  {},
                  1},
        ParseCase{"EscapedTextsAndLargeNumbers",
                  {},
                  R"({"n":[-36028797018963969,18446744073709551615,1.5],)"
                  R"("results":[{"resourceid":"\u0041"},{"Path":["\u0041","B"]}]})",
                  {"A"},
                  {{"A", "null"}},
                  1},
        ParseCase{"NothingToResolve", {}, R"({"results":[{"Path":["A"]}]})", {}, {}, 0},
        // Each path read against the one before it: equal at the start, apart in the middle or
        // at the end, longer, shorter, with elements that are not texts or known to nobody.
        ParseCase{"PathsThatShareTheirStart",
                  {"R1"},
                  R"({"results":[{"resourceid":"A"},{"resourceid":"B"},{"resourceid":"C"},)"
                  R"({"Path":["R1","A","B"]},{"Path":["R1","A","C"]},{"Path":["R1","B","C","A"]},)"
                  R"({"Path":["R1",7,"X"]},{"Path":["R1","","X"]},)"
                  R"({"Path":["R1"],"resourceid":"B"},{"Path":["R1","","X","B"]},{"Path":["A"]},)"
                  R"({"Path":["A","B"],"Path":["B","A"]},{"Path":["B","A","C"]}]})",
                  {"R1", "A", "B", "C"},
                  {{"R1", "A", "B"},
                   {"R1", "A", "C"},
                   {"R1", "B", "C", "A"},
                   {"R1", "null", "null"},
                   {"R1", "null", "null"},
                   {"R1", "null", "null", "B"},
                   {"A"},
                   {"B", "A"},
                   {"B", "A", "C"}},
                  1},
        ParseCase{"ObjectsInAnswerOrderPastManyOthers",
                  {"R1"},
                  kManyObjects.c_str(),
                  {"R1", "B", "A", "C"},
                  {},
                  1},
        ParseCase{"ALaterResultsMemberStartsAfresh",
                  {"R1"},
                  R"({"results":[{"Path":["A","B","C"]}],)"
                  R"("results":[{"resourceid":"A"},{"Path":["A","C"]},{"Path":["A","C","B"]}]})",
                  {"R1", "A"},
                  {{"A", "null"}, {"A", "null", "null"}},
                  1}),
    [](const auto& param) { return std::string(param.param.name); });

// An answer that is not one JSON object with a "results" array is a failure, roots or not: no
// query is made, the objects list is left empty and the paths as they were.
TEST_F(ParserTest, UnusableAnswerIsAFailure) {
  const char* const answers[] = {
      "",                                            // no content (204)
      "not json",                                    //
      R"({"results":[{"resourceid":"A"},{"Pa)",      // cut short
      R"({"results":[{"resourceid":"A"}]}{"x":1})",  // more than one document
      R"([{"results":[{"resourceid":"A"}]}])",       // not an object
      "{}",                                          // no "results"
      R"({"results":{"resourceid":"A"}})",           // "results" not an array
      R"({"results":null})",
  };
  for (const char* answer : answers) {
    // Run with a root too, because a root alone would give something to resolve and list. The
    // failure must still win.
    for (const bool withRoots : {false, true}) {
      SCOPED_TRACE(std::string(answer) + (withRoots ? " with roots" : ""));
      VakListValVakPLMID objects;
      // The two outputs start filled, since they are treated differently on failure: STALE must go
      // and OLD must stay.
      objects.Append(VakPLMID::FromPhysicalId("STALE"));
      VakPathsArray paths;
      paths.Append(advfilter_test::Path({"OLD"}));
      EXPECT_LT(
          oru_detail::ParseProgressiveExpandResults(
              VakUnicodeString(answer),
              Texts(withRoots ? Lists::value_type{"R1"} : Lists::value_type{}), objects, paths),
          0);
      EXPECT_EQ(objects.Size(), 0);
      EXPECT_EQ(Ids(paths), (Lists{{"OLD"}}));
      // All sixteen runs share one server, so this also covers the runs before it. An answer is
      // judged before anything is resolved.
      EXPECT_TRUE(server.Requests().empty());
    }
  }
}

TEST_F(ParserTest, ExistingPathsAreKept) {
  VakListValVakPLMID objects;
  VakPathsArray paths;
  // Two paths of different lengths, to show that both their order and their contents survive and
  // that the new path comes third.
  paths.Append(advfilter_test::Path({"P1"}));
  paths.Append(advfilter_test::Path({"P2", "P3"}));
  ASSERT_EQ(oru_detail::ParseProgressiveExpandResults(
                VakUnicodeString(R"({"results":[{"resourceid":"A"},{"Path":["A"]}]})"), Texts({}),
                objects, paths),
            0);
  EXPECT_EQ(Ids(paths), (Lists{{"P1"}, {"P2", "P3"}, {"A"}}));
}

// A failing query returns its status; nothing is listed and no path is added.
TEST_F(ParserTest, FailedQueryChangesNoOutput) {
  const char* answer = R"({"results":[{"resourceid":"A"},{"Path":["A"]}]})";
  VakListValVakPLMID objects;
  VakPathsArray paths;
  // Makes the first resolve operation fail through the test seam. The fixture's TearDown resets
  // the call counts afterwards.
  vakhost::FailNthCall(vakhost::Operation::kResolve, 1);
  EXPECT_LT(oru_detail::ParseProgressiveExpandResults(VakUnicodeString(answer), Texts({"R1"}),
                                                      objects, paths),
            0);
  EXPECT_EQ(objects.Size(), 0);
  EXPECT_EQ(paths.Size(), 0);

  // The second way to fail: the server itself answers the query with status 500. The lists are
  // used again, which works because the first failure left both empty.
  server.Answer("POST", "/resources/platform/objects/resolve", advfilter_test::Reply{500, "{}"});
  EXPECT_LT(oru_detail::ParseProgressiveExpandResults(VakUnicodeString(answer), Texts({"R1"}),
                                                      objects, paths),
            0);
  EXPECT_EQ(objects.Size(), 0);
  EXPECT_EQ(paths.Size(), 0);
}

// What the session knows resolves without a request; the rest goes to the server at once.
TEST_F(ParserTest, SessionObjectsNeedNoRequest) {
  // The test server does not know S, so S can resolve only through the session.
  vakhost::AddSessionObject(VakPLMID::FromPhysicalId("S", "VPMReference", "session"));
  VakListValVakPLMID objects;
  VakPathsArray paths;
  ASSERT_EQ(oru_detail::ParseProgressiveExpandResults(
                VakUnicodeString(R"({"results":[{"resourceid":"S"},{"Path":["S","S"]}]})"),
                Texts({}), objects, paths),
            0);
  // The fixture's TearDown does not clear session objects, so this test does it, or S would stay
  // known to later tests in the same process.
  vakhost::ClearSessionObjects();
  EXPECT_EQ(Ids(objects), (std::vector<std::string>{"S"}));
  // The list counts from 1, so this is its first and only element. The name given to the session
  // object shows where the result came from.
  EXPECT_EQ(objects[1].Name(), "session");
  EXPECT_EQ(Ids(paths), (Lists{{"S", "S"}}));
  // Looks at requests to any address, not just the resolve one.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
