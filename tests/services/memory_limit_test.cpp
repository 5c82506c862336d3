// The filter execution of a large answer in a child process whose address space is limited
// (memory_limit_child.cpp): wherever memory runs out, the call ends in its failure (result code,
// failure line), never in an exception that aborts the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/data/result.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory does not fit in a limited address space
#else
constexpr bool kSanitized = false;
#endif

TEST(MemoryLimit, ALargeAnswerFailsTheCallWhereMemoryRunsOut) {
  if (kSanitized) GTEST_SKIP() << "not under the sanitizers";
  FixtureServer server;
  fixtures::ServeFilterServices(server);
  // The warm-up call gets the small answer; the limited one about 8 MiB of distinct objects.
  server.Queue("POST", fixtures::kExpand, Reply{200, fixtures::ok_results});
  std::string large = R"({"results":[)";
  for (int i = 0; i < 250000; ++i) {
    char item[48];
    std::snprintf(item, sizeof item, R"(%s{"resourceid":"P%015d"})", i ? "," : "", i);
    large += item;
  }
  large += "]}";
  // Sent as it is: the fixture server would spend seconds compressing a JSON answer this size.
  server.Answer("POST", fixtures::kExpand, Reply{200, large, "application/octet-stream"});
  for (const char* megabytes : {"4", "12", "24", "48"}) {
    SCOPED_TRACE(megabytes);
    const auto child = advfilter_test::RunChild({MEMORY_LIMIT_CHILD_PATH, server.Url(), megabytes});
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("warm rc=0\n"), std::string::npos) << child.out;
    const std::string failed = "limited rc=" + std::to_string(VAK_E_FAIL) + "\n";
    const bool failedWithLine = child.out.find(failed) != std::string::npos &&
                                child.out.find(" ==> ExecuteFilter / ") != std::string::npos;
    EXPECT_TRUE(failedWithLine || child.out.find("limited rc=0\n") != std::string::npos)
        << child.out;
  }
}

}  // namespace
