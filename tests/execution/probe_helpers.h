// Runs the settings probe in a child process with a settings file in a temporary folder, for
// the cases whose settings or debug level are fixed once per process.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {

// The last "@@ " result line of the probe run with `settings` as the only settings file.
inline std::string ProbeWithSettings(const std::string& settings,
                                     const std::vector<std::string>& args,
                                     std::map<std::string, std::string> env = {}) {
  namespace fs = std::filesystem;
  const TempDir folder;
  const fs::path dir = folder.Path();
  fs::create_directories(dir / "resources" / "json");
  std::ofstream(dir / "resources" / "json" / "OruAdvFilterSettings.json") << settings;
  env["VakInstallPath"] = dir.string();
  std::vector<std::string> argv = {SETTINGS_PROBE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult child = RunChild(argv, env);
  if (child.exitCode != 0) throw std::runtime_error("probe failed: " + child.err);
  const std::size_t at = child.out.rfind("@@ ");
  if (at == std::string::npos) throw std::runtime_error("no probe result: " + child.out);
  const std::size_t end = child.out.find('\n', at);
  return child.out.substr(at + 3, end - at - 3);
}

}  // namespace advfilter_test
