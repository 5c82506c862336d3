// The layer check refuses each kind of include against the order, planted in a scratch tree of a
// few files laid out as the project's folders, and takes what the order allows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

// One file of each floor, each including what its floor may include.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"platform/data/strings.h", "#include <boost/json.hpp>\n"},
    {"platform/session/session.h", "#include \"platform/data/strings.h\"\n"},
    {"platform/transport/http_client.cpp",
     "#include <curl/curl.h>\n#include \"platform/session/session.h\"\n"},
    {"platform/host/host.h", "#include \"platform/transport/http_client.cpp\"\n"},
    {"context/settings.h", "#include \"platform/session/session.h\"\n"},
    {"execution/execute_filter.cpp",
     "#include \"../context/settings.h\"\n#include \"execute_filter.h\"\n"},
    {"execution/execute_filter.h", "#include <platform/data/strings.h>\n"},
    {"opening/open_filter.h", "#include \"execution/execute_filter.h\"\n"},
    {"services/Services.h", "#include \"opening/open_filter.h\"\n"},
    {"server/database.cpp",
     "#include <sqlite3.h>\n#include <boost/beast/http.hpp>\n#include <boost/json.hpp>\n"},
    {"cli/terminal/progress_line.h", "#include <cstdio>\n"},
    {"cli/output/formats.h",
     "#include <boost/json.hpp>\n#include \"cli/terminal/progress_line.h\"\n"},
    {"cli/page/page.h", "#include \"cli/output/formats.h\"\n"},
    // A folder that the check does not name stands on the floor of page/.
    {"cli/chart/chart.h", "#include \"cli/output/formats.h\"\n"},
    {"cli/operation_run.h",
     "#include <CLI/CLI.hpp>\n#include \"cli/page/page.h\"\n#include "
     "\"cli/chart/chart.h\"\n#include \"services/Services.h\"\n"
     "#include \"platform/host/host.h\"\n#include \"server/database.cpp\"\n"},
    {"cli/demo/left_out.h", "#include \"cli/operation_run.h\"\n"},
    {"cli/commands/execute.cpp",
     "#include \"cli/operation_run.h\"\n#include \"cli/demo/left_out.h\"\n"},
    {"cli/compare/compare.cpp", "#include \"../operation_run.h\"\n"},
};

struct Outcome {
  int exitCode;
  std::string err;
};

// The check on the scratch tree with `line` added to `file` (created when it is not there).
Outcome CheckWith(const std::string& file, const std::string& line) {
  TempDir root;
  auto write = [&](const std::string& name, const std::string& text, bool append) {
    const std::filesystem::path path = std::filesystem::path(root.Path()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, append ? std::ios::app : std::ios::trunc) << text;
  };
  for (const auto& [name, text] : kTree) write(name, text, false);
  if (!file.empty()) write(file, line + "\n", true);
  const ChildResult run =
      RunChild({ADVFILTER_CMAKE_COMMAND, "-DROOT=" + root.Path(), "-P", ADVFILTER_CHECK_LAYERS});
  return {run.exitCode, run.err};
}

TEST(CheckLayers, TakesWhatTheOrderAllows) {
  const Outcome clean = CheckWith("", "");
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
}

TEST(CheckLayers, RefusesEachKindOfViolation) {
  struct Case {
    const char* file;
    const char* include;
    const char* fault;
  };
  const Case cases[] = {
      // A quoted include of a higher layer, by its path from the top and through "../".
      {"execution/execute_filter.h", "#include \"opening/open_filter.h\"",
       "execution/execute_filter.h includes opening/open_filter.h: execution stands below opening"},
      {"execution/execute_filter.cpp", "#include \"../opening/open_filter.h\"",
       "includes ../opening/open_filter.h: execution stands below opening"},
      {"platform/data/strings.h", "#include \"../transport/http_client.cpp\"",
       "platform/data stands below platform/transport"},
      // A higher layer's header in angle brackets.
      {"context/settings.h", "#include <services/Services.h>", "context stands below services"},
      // A quoted include that names no file of the tree, also one that leaves the tree.
      {"context/settings.h", "#include \"../settings_old.h\"", "no such file in the tree"},
      {"server/database.cpp", "#include \"../../outside.h\"", "no such file in the tree"},
      // Libraries outside the layers that may use them.
      {"context/settings.h", "#include <curl/curl.h>", "<curl/curl.h>: libcurl is not for context"},
      {"cli/operation_run.h", "#include <sqlite3.h>", "<sqlite3.h>: SQLite is not for cli"},
      {"platform/transport/http_client.cpp", "#include <boost/beast/core.hpp>",
       "Beast is not for platform/transport"},
      {"cli/output/formats.h", "#include <boost/asio.hpp>", "Beast is not for cli/output"},
      {"server/database.cpp", "#include <CLI/CLI.hpp>", "CLI11 is not for server"},
      {"server/database.cpp", "#include <httplib.h>", "cpp-httplib is not for server"},
      // JSON in the module's folders: the platform's types, not Boost.JSON's.
      {"execution/execute_filter.cpp", "#include <boost/json.hpp>",
       "<boost/json.hpp>: Boost.JSON is not for execution"},
      {"services/Services.h", "#include <boost/json/value.hpp>", "Boost.JSON is not for services"},
      // The reference server includes nothing of the module, the platform or the host.
      {"server/database.cpp", "#include \"cli/operation_run.h\"", "server stands below cli"},
      {"server/database.cpp", "#include \"services/Services.h\"", "server stands below services"},
      // The host reaches the module through its door only.
      {"cli/operation_run.h", "#include \"execution/execute_filter.h\"",
       "cli stands below execution"},
      // The floors of cli/, every include running back up.
      {"cli/terminal/progress_line.h", "#include \"cli/output/formats.h\"",
       "cli/terminal stands below cli/output"},
      {"cli/output/formats.h", "#include \"../page/page.h\"", "cli/output stands below cli/page"},
      {"cli/output/formats.h", "#include \"cli/demo/left_out.h\"",
       "cli/output stands below cli/demo"},
      {"cli/page/page.h", "#include \"cli/operation_run.h\"", "cli/page stands below cli"},
      {"cli/operation_run.h", "#include \"cli/commands/execute.cpp\"",
       "cli stands below cli/commands"},
      {"cli/demo/left_out.h", "#include \"cli/commands/execute.cpp\"",
       "cli/demo stands below cli/commands"},
      // Beside each other: two commands' folders, two folders that use the output.
      {"cli/commands/execute.cpp", "#include \"cli/compare/compare.cpp\"",
       "cli/commands stands below cli/compare"},
      {"cli/page/page.h", "#include \"cli/chart/chart.h\"", "cli/page stands below cli/chart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.include);
    const Outcome outcome = CheckWith(c.file, c.include);
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find(c.fault), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace advfilter_test
