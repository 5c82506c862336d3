// The filter execution of a large answer in a child process whose address space is limited:
// wherever memory runs out, the call ends in its failure (result code, failure line), never in
// an exception that aborts the process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/data/result.h"
#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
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

long AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7) * 1024;
  }
  return 0;
}

int Execute() {
  VakOmxJsonObject spec;
  spec.LoadFromString(VakOmxUTF8String(fixtures::ok_single_spec));
  VakListValVakPLMID roots, objects;
  VakIAdpErrorMonitor monitor;
  return OruNextGenFilterServices::ExecuteFilter(spec, roots, objects, &monitor,
                                                 VakOmxJsonObject());
}

// Run by the test below in a child: one call without a limit (so that the threads and caches of
// a call exist), then one under ADVFILTER_CHILD_LIMIT_MB more than the process holds.
TEST(MemoryLimitChild, DISABLED_Execute) {
  vakhost::SetSessionArgument("Url", std::getenv("ADVFILTER_CHILD_URL"));
  std::printf("warm rc=%d\n", Execute());
  const long limit =
      AddressSpaceBytes() + std::atol(std::getenv("ADVFILTER_CHILD_LIMIT_MB")) * 1048576L;
  const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
  std::printf("limited rc=%d\n", Execute());
  std::fflush(stdout);
}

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
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';

  for (const char* megabytes : {"4", "12", "24", "48"}) {
    SCOPED_TRACE(megabytes);
    const auto child = advfilter_test::RunChild(
        {self, "--gtest_also_run_disabled_tests", "--gtest_filter=MemoryLimitChild.*"},
        {{"ADVFILTER_CHILD_URL", server.Url()}, {"ADVFILTER_CHILD_LIMIT_MB", megabytes}});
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
