// Performance probes by the hundred thousand: N steps started, then all ended, through the
// module's probe operations, the events kept in memory. Run by hand:
//
//   probe_pairs_bench [N]    (200000 by default)
//
// One PROBES line gives the time of the starts, of the ends, and of both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  using P = OruAdvFilterProbesServices;
  using Clock = std::chrono::steady_clock;
  std::vector<VakUnicodeString> steps;
  steps.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) steps.emplace_back("step " + std::to_string(i));
  const VakUnicodeString app = "App";
  const VakUnicodeString text = "text";
  const auto start = Clock::now();
  for (const VakUnicodeString& step : steps) P::StartPerfoProbe(app, text, text, text, text, step);
  const auto started = Clock::now();
  const int open = P::_MapForStepHandle.Size();
  for (const VakUnicodeString& step : steps) P::EndPerfoProbe(step);
  const auto ended = Clock::now();
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf(
      "PROBES n=%d open_after_starts=%d open_after_ends=%d recorded=%zu start_s=%.3f "
      "end_s=%.3f total_s=%.3f\n",
      n, open, P::_MapForStepHandle.Size(), vakhost::RecordedUsageEvents().size(),
      seconds(started - start), seconds(ended - started), seconds(ended - start));
  return 0;
}
