// A child process for behaviour fixed once per process: the settings cache and its trace.
//
//   settings_probe settings [FILE...]    the settings, then FILEs removed, then the settings again
//   settings_probe threads N             N threads ask for the settings at once
//   settings_probe graph OPTIONS_JSON    the expand graph for the options
//   settings_probe query FLAG TEMPLATE ROOT...   the progressive-expand request
//
// Each result is written as one line "@@ " + JSON text, after whatever the module printed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "context/diagnostics.h"
#include "context/settings.h"
#include "execution/expand_graph.h"
#include "execution/progressive_query.h"

namespace {

void Result(const VakUnicodeString& text) {
  std::printf("@@ %s\n", text.ConvertToChar());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  if (command == "settings") {
    Result(oru_detail::GetSettings().ToString());
    for (int i = 2; i < argc; ++i) std::filesystem::remove(argv[i]);
    Result(oru_detail::GetSettings().ToString());
    return 0;
  }
  if (command == "threads" && argc == 3) {
    const int n = std::atoi(argv[2]);
    std::vector<VakUnicodeString> seen(static_cast<std::size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back(
          [&seen, i] { seen[static_cast<std::size_t>(i)] = oru_detail::GetSettings().ToString(); });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : seen) Result(s);
    return 0;
  }
  if (command == "graph" && argc == 3) {
    VakOmxJsonObject options;
    options.LoadFromString(VakOmxUTF8String(argv[2]));
    Result(oru_detail::BuildGraph(options).ToString());
    return 0;
  }
  if (command == "query" && argc >= 4) {
    oru_detail::InitDebug();
    const int withPaths = std::atoi(argv[2]);
    VakListValVakUnicodeString roots;
    for (int i = 4; i < argc; ++i) roots.Append(VakUnicodeString(argv[i]));
    Result(oru_detail::GetProgressiveQuery(withPaths, roots, VakUnicodeString(argv[3]),
                                           VakOmxJsonObject()));
    return 0;
  }
  return 2;
}
