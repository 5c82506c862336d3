// The command line's memory for answers whose paths are long: one path of millions of elements
// that name no object, in each format that reads the paths, run under an address-space limit of
// eight times the answer beyond what the program itself maps.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory does not fit in a limited address space
#else
constexpr bool kSanitized = false;
#endif

// The program's own mappings (libraries, stacks, the first heap), which any run has.
constexpr long kProgramKiB = 64 * 1024;

std::string OnePath(const std::string& element, std::size_t count) {
  std::string text = R"({"results":[{"Path":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  return text + "]}]}";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostMemory, OneLongPathFitsInEightTimesItsAnswer) {
  if (kSanitized) GTEST_SKIP() << "not under the sanitizers";
  struct Case {
    const char* element;
    std::size_t count;
    const char* format;
  };
  const Case cases[] = {
      {"0", 4000000, "count"},     {"{}", 3000000, "count"}, {R"("A")", 3000000, "count"},
      {R"("")", 3000000, "count"}, {"0", 4000000, "csv"},    {"0", 4000000, "jsonl"},
      {"0", 4000000, "json"},
  };
  TempDir folder;
  const std::string spec = folder.Write("spec.json", fixtures::ok_single_spec);
  const std::string out = folder.File("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.format);
    FixtureServer server;
    server.Answer("POST", fixtures::kForExpand, Reply{200, fixtures::ok_template});
    const std::string answer = OnePath(c.element, c.count);
    server.Answer("POST", fixtures::kExpand, Reply{200, answer});
    server.Answer("POST", fixtures::kResolve, Reply{200, R"({"objects":[]})"});
    const long limitKiB = kProgramKiB + 8 * static_cast<long>(answer.size() / 1024);
    const ChildResult r =
        RunChild({"/bin/sh", "-c", "ulimit -v " + std::to_string(limitKiB) + "; exec \"$@\"", "sh",
                  AdvfilterPath(), "--url", server.Url(), "-q", "execute", "--spec", spec,
                  "--paths", "--format", c.format, "-o", out},
                 {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (std::string(c.format) == "count") {
      // Every element is a level of its own: as many occurrences, all of the null object.
      const boost::json::value doc = boost::json::parse(ReadFile(out));
      EXPECT_EQ(doc.at("occurrences").as_int64(), static_cast<long long>(c.count));
      EXPECT_EQ(doc.at("distinct_objects").as_int64(), 1);
    }
  }
}

}  // namespace
}  // namespace advfilter_test
