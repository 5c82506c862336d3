// The result parser fed piece by piece gives what the whole answer gives at once, and answers of
// hostile shapes parse to the right result.
#include <random>
#include <string>
#include <vector>

#include "execution/progressive_results.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/execution/progressive_results_support.h"

namespace {

using advfilter_test::Ids;
using advfilter_test::ParserTest;
using advfilter_test::Texts;
using Lists = std::vector<std::vector<std::string>>;

// One parse result reduced to plain text and a status, so that a piecewise run and a whole run can
// be compared in a single assertion.
struct Outcome {
  int rc = 0;
  std::vector<std::string> objects;
  Lists paths;
  // Compares the status, the objects and the paths, order included. A failing answer must
  // therefore match in its status value as well as in what it leaves in both lists.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest uses this operator to print both sides when a comparison fails. Paths are given as a
// count, which keeps the message short.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "rc " << o.rc << ", objects";
  for (const auto& id : o.objects) os << ' ' << id;
  os << ", " << o.paths.size() << " paths";
  return os;
}

// The answer cut at `cuts` (ascending positions), each piece fed in turn.
Outcome Fed(const std::string& answer, const std::vector<std::size_t>& cuts,
            const std::vector<std::string>& roots) {
  // The roots go in at construction, before any byte of the answer, whereas the one-call form
  // takes them together with the answer.
  oru_detail::ProgressiveAnswerParser parser(Texts(roots));
  std::size_t from = 0;
  // Each pass feeds the bytes from the last cut up to this one. For 10 bytes and cuts {3, 7} the
  // pieces are 0-2, 3-6 and 7-9, the last one coming from the call after the loop. A descending
  // cut would make `to - from` wrap round, as both are unsigned.
  for (std::size_t to : cuts) {
    // The status of each piece is not looked at here, because a failure in any piece shows again
    // in the status of Finish.
    parser.Feed(answer.data() + from, to - from);
    from = to;
  }
  // The rest after the last cut, or the whole answer when there are no cuts. It may be empty.
  parser.Feed(answer.data() + from, answer.size() - from);
  Outcome o;
  VakListValVakPLMID objects;
  VakPathsArray paths;
  // A path that is there beforehand brings the handling of earlier content into the comparison.
  // Whole must start from the same path, or no two outcomes would be equal.
  paths.Append(advfilter_test::Path({"OLD"}));
  o.rc = parser.Finish(objects, paths);
  o.objects = Ids(objects);
  o.paths = Ids(paths);
  return o;
}

// The reference for Fed: the same answer and roots through the one-call parse, starting from the
// same lists.
Outcome Whole(const std::string& answer, const std::vector<std::string>& roots) {
  Outcome o;
  VakListValVakPLMID objects;
  VakPathsArray paths;
  paths.Append(advfilter_test::Path({"OLD"}));
  o.rc = oru_detail::ParseProgressiveExpandResults(VakUnicodeString(answer), Texts(roots), objects,
                                                   paths);
  o.objects = Ids(objects);
  o.paths = Ids(paths);
  return o;
}

// Joins `times` elements. `next` carries its own separator, so Repeat("0", ",0", 3) gives 0,0,0.
// At least one element is written, even for a count below 1.
std::string Repeat(const std::string& first, const std::string& next, int times) {
  std::string text = first;
  for (int i = 1; i < times; ++i) text += next;
  return text;
}

// Must stay defined above kAnswers, which is built from it: within one source file such strings
// are initialised in order of definition.
const std::string kLong(300, 'L');  // longer than a text that the parser batches

// Answers whose every part may fall across a piece: escapes, long texts, numbers, blanks,
// repeated members, skipped items, and unusable answers.
const std::vector<std::string> kAnswers = {
    R"({"results":[{"resourceid":"A"},{"resourceid":"B"},{"resourceid":"R1"},)"
    R"({"Path":["R1","A","B"]}]})",
    R"( { "results" : [ { "Path" : [ "A" , "X" , 7 , [ 1 , { } ] , "B" ] } , )"
    R"({ "resourceid" : "A" } , { "resourceid" : "B" } ] } )"
    "\n",
    R"({"results":[{"resourceid":"\u0041"},{"Path":["\u0041","B\"","\\C"]},{"resourceid":"B\"")"
    R"(}]})",
    R"({"n":[-36028797018963969,18446744073709551615,1.5e308,-0.0,0e99999],"results":[)"
    R"({"Path":["A"],"resourceid":"B"},{"resourceid":"","Path":["B"]},{"Path":["A"],"Path":1},)"
    R"({"resourceid":"A","resourceid":5,"Path":["C"]},{"resourceid":5,"resourceid":"C"}]})",
    R"({"results":[1,"A",null,true,false,[],{},{"resourceid":5},{"Path":"R1"},)"
    R"({"Path":{"a":[1]}},{"other":"A"},{"resourceid":"A"}]})",
    R"({"results":[{"resourceid":"A"}],"results":[{"resourceid":"B"},{"Path":["A","B"]}]})",
    R"({"results":[{"Path":["R1","A","B"]},{"resourceid":"A"},{"Path":["R1","A","C"]},)"
    R"({"Path":["R1",7,"A","B"]},{"Path":["R1","","A"],"resourceid":"B"},{"Path":["R1","","A"]}],)"
    R"("results":[{"Path":["R1","A"]},{"Path":["R1","A","B"]}]})",
    R"({"results":[{"resourceid":"A"},{"Path":["A"]}],"results":{}})",
    R"({"results":[{"resourceid":")" + kLong + R"("},{"Path":[")" + kLong + R"(","A",")" + kLong +
        R"("]},{"resourceid":"A"}]})",
    R"({"results":[{"resourceid":"A"},{"Path":["A"]}]})"
    "  \r\n\t ",
    R"({"results":[{"resourceid":"A"}]} x)",
    R"({"results":[{"resourceid":"A"}]}{})",
    R"({"results":[{"resourceid":"A"},{"Path":["A"]})",
    R"({"results":[{"resourceid":"A"}],"n":1e999})",
    R"({"results":[{"resourceid":"\ud800"}]})",
    "{\"results\":[{\"resourceid\":\"\xff\"}]}",
    R"([{"results":[]}])",
    "",
};

// Finds state that is lost between two pieces at any position, such as inside an escape, a number
// or a member name.
TEST_F(ParserTest, EveryCutInTwoGivesTheWholeResult) {
  for (const std::string& answer : kAnswers) {
    SCOPED_TRACE(answer);
    const Outcome whole = Whole(answer, {"R1"});
    // Both ends are included: cut 0 makes the first piece empty and a cut at the full size makes
    // the last one empty, so empty pieces must change nothing.
    for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
      ASSERT_EQ(Fed(answer, {cut}, {"R1"}), whole) << "cut at " << cut;
    }
  }
}

TEST_F(ParserTest, RandomPiecesGiveTheWholeResult) {
  // The fixed seed repeats the same cuts on each run. The engine's numbers are set by the C++
  // standard, while those of the library's distributions are not, so plain remainders keep the
  // cuts equal on all platforms.
  std::mt19937 random(20261225);
  for (const std::string& answer : kAnswers) {
    SCOPED_TRACE(answer);
    const Outcome whole = Whole(answer, {"R1", "R2"});
    for (int run = 0; run < 20; ++run) {
      std::vector<std::size_t> cuts;
      // The longest piece of this run, from 1 to 9 bytes. With 3, for example, each step below is
      // 1, 2 or 3 bytes.
      const std::size_t most = 1 + random() % 9;
      // Starting at 1 and stopping before the end leaves no empty piece, and steps of at least 1
      // keep the cuts ascending as Fed needs them. The empty answer gets no cuts.
      for (std::size_t at = 1 + random() % most; at < answer.size(); at += 1 + random() % most) {
        cuts.push_back(at);
      }
      ASSERT_EQ(Fed(answer, cuts, {"R1", "R2"}), whole) << "run " << run;
    }
    // One byte at a time.
    std::vector<std::size_t> bytes;
    // For n bytes the cuts are 1 to n - 1, which makes n pieces.
    for (std::size_t at = 1; at < answer.size(); ++at) bytes.push_back(at);
    EXPECT_EQ(Fed(answer, bytes, {"R1", "R2"}), whole);
  }
}

TEST_F(ParserTest, PiecesAfterAFailureAreIgnored) {
  oru_detail::ProgressiveAnswerParser parser(Texts({"R1"}));
  EXPECT_GE(parser.Feed("{\"results\":[", 12), 0);
  // A brace cannot close the open array, so the answer is broken from here on.
  EXPECT_LT(parser.Feed("}", 1), 0);
  // Without the stray brace these two bytes would complete a valid empty answer, so the refusal
  // shows that the failure stays.
  EXPECT_LT(parser.Feed("]}", 2), 0);
  VakListValVakPLMID objects;
  objects.Append(VakPLMID::FromPhysicalId("STALE"));
  VakPathsArray paths;
  // Finish reports the earlier failure too, empties the list that held STALE and, although there
  // is a root, asks the server nothing.
  EXPECT_LT(parser.Finish(objects, paths), 0);
  EXPECT_EQ(objects.Size(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

// Answers of the shapes that cost most memory per byte read to the right result.
struct ShapeCase {
  // Also becomes the last part of the test's name, so it must be unique and made of letters,
  // digits or underscores.
  const char* name;
  std::string answer;
  std::vector<std::string> objects;
  Lists paths;
};

// Failure messages then show the case's name and not the contents of a very long answer.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class HostileShapes : public ParserTest, public ::testing::WithParamInterface<ShapeCase> {};

// R1 is the root in each case, so it opens each expected object list and resolves inside paths
// without an item of its own.
TEST_P(HostileShapes, ParseToTheRightResult) {
  const ShapeCase& c = GetParam();
  VakListValVakPLMID objects;
  VakPathsArray paths;
  EXPECT_EQ(oru_detail::ParseProgressiveExpandResults(VakUnicodeString(c.answer), Texts({"R1"}),
                                                      objects, paths),
            0);
  EXPECT_EQ(Ids(objects), c.objects);
  EXPECT_EQ(Ids(paths), c.paths);
}

// Fifty arrays, one inside the other. As an element of a Path they sit under four more levels
// (document, results, item, Path), which makes 54 in all.
const std::string kDeep = std::string(50, '[') + std::string(50, ']');

INSTANTIATE_TEST_SUITE_P(
    Shapes, HostileShapes,
    ::testing::Values(
        ShapeCase{"OnePathOfZeros",
                  R"({"results":[{"resourceid":"A"},{"Path":[)" + Repeat("0", ",0", 5000) + "]}]}",
                  {"R1", "A"},
                  {std::vector<std::string>(5000, "null")}},
        ShapeCase{"OnePathOfEmptyTexts",
                  R"({"results":[{"Path":["R1",)" + Repeat(R"("")", R"(,"")", 5000) +
                      R"(,"A"]},{"resourceid":"A"}]})",
                  {"R1", "A"},
                  {[] {
                    // R1, 5000 empty texts and A make 5002 elements. The two ends resolve, which
                    // shows that the empty texts between them keep their places.
                    std::vector<std::string> p(5002, "null");
                    p.front() = "R1";
                    p.back() = "A";
                    return p;
                  }()}},
        ShapeCase{"ArraysNestedFiftyDeep",
                  R"({"results":[)" + Repeat(kDeep, "," + kDeep, 500) +
                      R"(,{"resourceid":"A"},{"Path":["A",)" + kDeep + R"(,"R1"]}]})",
                  {"R1", "A"},
                  {{"A", "null", "R1"}}},
        ShapeCase{"PathItemsOfOneZero",
                  R"({"results":[)" + Repeat(R"({"Path":[0]})", R"(,{"Path":[0]})", 3000) +
                      R"(,{"Path":["R1"]}]})",
                  {"R1"},
                  [] {
                    Lists p(3000, {"null"});
                    p.push_back({"R1"});
                    return p;
                  }()},
        ShapeCase{"PathItemsOfOneEmptyText",
                  R"({"results":[)" + Repeat(R"({"Path":[""]})", R"(,{"Path":[""]})", 3000) + "]}",
                  {"R1"},
                  Lists(3000, {"null"})},
        ShapeCase{
            "ItemsNestedThreeDeep",
            R"({"results":[)" + Repeat("[[[]]]", ",[[[]]]", 5000) + R"(,{"resourceid":"B"}]})",
            {"R1", "B"},
            {}},
        // Enough distinct texts for the index to grow many times over: the objects met before
        // are still found after.
        ShapeCase{"ManyDistinctTexts",
                  R"({"results":[{"resourceid":"A"},{"resourceid":"B"},{"Path":[)" +
                      [] {
                        std::string texts = R"("X0")";
                        // Each further text brings its own comma, so X0 to X59999 form one list of
                        // 60000. No object item names them, hence the 60000 nulls expected.
                        for (int i = 1; i < 60000; ++i) texts += ",\"X" + std::to_string(i) + '"';
                        return texts;
                      }() +
                      R"(]},{"Path":["A","B","R1"]}]})",
                  {"R1", "A", "B"},
                  {std::vector<std::string>(60000, "null"), {"A", "B", "R1"}}},
        ShapeCase{"ItemsThatAreArraysOfZero",
                  R"({"results":[)" + Repeat("[0]", ",[0]", 5000) + R"(,{"Path":["B","R1"]}]})",
                  {"R1"},
                  {{"null", "R1"}}}),
    [](const auto& param) { return std::string(param.param.name); });

// The driver reads the expand answer as it comes over the network: an answer whose halves arrive
// 100 ms apart gives what the same answer sent at once gives.
TEST(ExecuteFilterPieces, AnswerInPiecesOverTheNetworkGivesTheSameResult) {
  // This test has no ParserTest fixture, so it sets up its own server and removes the Url argument
  // itself.
  advfilter_test::FixtureServer server;
  vakhost::SetSessionArgument("Url", server.Url());
  fixtures::ServeFilterServices(server);
  std::string answer = R"({"results":[{"resourceid":"R"},{"resourceid":"A"},{"resourceid":"B"})";
  // Odd indexes give the path R, A, B and even ones R, B, so neighbouring paths differ and a lost
  // or swapped path shows.
  for (int i = 0; i < 3000; ++i)
    answer += i % 2 ? R"(,{"Path":["R","A","B"]})" : R"(,{"Path":["R","B"]})";
  answer += "]}";
  const VakOmxJsonObject spec = [] {
    VakOmxJsonObject o;
    o.LoadFromString(VakOmxUTF8String(std::string_view(fixtures::ok_single_spec)));
    return o;
  }();
  // Each call sets the expand reply anew and fills fresh lists, so nothing carries over from the
  // first run to the second.
  auto run = [&](int pauseMs) {
    advfilter_test::Reply reply{200, answer};
    reply.pauseMidBodyMs = pauseMs;
    server.Answer("POST", fixtures::kExpand, reply);
    VakListValVakPLMID roots;
    VakPathsArray paths;
    // A non-fatal check, because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(
        OruNextGenFilterServices::ExecuteFilter(spec, roots, paths, nullptr, VakOmxJsonObject()),
        0);
    return std::make_pair(Ids(roots), Ids(paths));
  };
  const auto atOnce = run(0);
  // Checked first, since two empty results would also be equal, and fatal, since the next line
  // reads element 1.
  ASSERT_EQ(atOnce.second.size(), 3000u);
  EXPECT_EQ(atOnce.second[1], (std::vector<std::string>{"R", "A", "B"}));
  EXPECT_EQ(run(100), atOnce);
  vakhost::RemoveSessionArgument("Url");
}

}  // namespace
