// The parser's traces at debug level 3, fixed for this program.
#include <string>

#include "context/diagnostics.h"
#include "execution/progressive_results.h"
#include "tests/execution/progressive_results_support.h"

namespace {

using advfilter_test::ParserTest;
using advfilter_test::StdoutCapture;
using advfilter_test::Texts;

TEST_F(ParserTest, RootsTableAndPaths) {
  oru_detail::InitDebug();
  VakListValVakPLMID objects;
  VakPathsArray paths;
  paths.Append(advfilter_test::Path({"P1"}));
  // An empty path, to show that it gets a heading and no element lines.
  paths.Append(advfilter_test::Path({}));
  // Starts after the setup, so that only output from the parser is compared.
  StdoutCapture capture;
  const int rc = oru_detail::ParseProgressiveExpandResults(
      VakUnicodeString(
          R"({"results":[{"resourceid":"X"},{"resourceid":"A"},{"Path":["R1","X","A"]}]})"),
      Texts({"R1", "R2"}), objects, paths);
  // The number in plmidAny is the place in the table R1, R2, X, A. X does not resolve and gets no
  // line, so the numbers go from 2 to 4. Paths are traced for the whole output list, old ones
  // included, hence three headings for one new path.
  EXPECT_EQ(capture.Finish(),
            "Root #1 PLMID = R1 \n\n"
            "Root #2 PLMID = R2 \n\n"
            "plmidAny(1) = R1 (isValid = 1,  success= 1)\n"
            "plmidAny(2) = R2 (isValid = 1,  success= 1)\n"
            "plmidAny(4) = A (isValid = 1,  success= 1)\n"
            "-----------------------  Path (1/3)  -----------------------\n"
            "(1/1) : P1 \n"
            "-----------------------  Path (2/3)  -----------------------\n"
            "-----------------------  Path (3/3)  -----------------------\n"
            "(1/3) : R1 \n"
            "(2/3) : null \n"
            "(3/3) : A \n");
  EXPECT_EQ(rc, 0);
}

// "{}" has no results, so both calls end before a query, with and without a root. Neither the root
// nor the path already in the list may then be traced.
TEST_F(ParserTest, NoTraceWithoutAQuery) {
  oru_detail::InitDebug();
  VakListValVakPLMID objects;
  VakPathsArray paths;
  paths.Append(advfilter_test::Path({"P1"}));
  StdoutCapture capture;
  oru_detail::ParseProgressiveExpandResults(VakUnicodeString("{}"), Texts({}), objects, paths);
  vakhost::FailNthCall(vakhost::Operation::kResolve, 1);
  oru_detail::ParseProgressiveExpandResults(VakUnicodeString("{}"), Texts({"R1"}), objects, paths);
  EXPECT_EQ(capture.Finish(), "");
}

}  // namespace
