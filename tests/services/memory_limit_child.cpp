// A child process for the memory-limit test, whose limit holds for the rest of the process:
//
//   memory_limit_child URL MEGABYTES
//
// runs one filter execution against URL without a limit (so that the threads and caches of a call
// exist), then one with the address space limited to MEGABYTES more than the process holds, and
// prints "warm rc=N" and "limited rc=N". Exit status 0, or 2 for a command line it does not take.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/execution/execute_fixtures.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc == 3 ? std::atol(argv[2]) : 0;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: memory_limit_child URL MEGABYTES\n");
    return 2;
  }
  vakhost::SetSessionArgument("Url", argv[1]);
  std::printf("warm rc=%d\n", Execute());
  const long limit = AddressSpaceBytes() + megabytes * 1048576L;
  const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (setrlimit(RLIMIT_AS, &rl) != 0) {
    std::perror("setrlimit");
    return 1;
  }
  std::printf("limited rc=%d\n", Execute());
  std::fflush(stdout);
  return 0;
}
