/*
 * Runs the probe program in child processes and compares what it prints, byte for byte, with
 * expected text. A process keeps the settings from its first call, so each scenario gets a new
 * process with its own environment. Installation builds the directories that the probe searches,
 * and RunProbe splits the probe's output into the module's trace and the settings it handed out.
 * Expected traces are put together from the constants and helpers here, with "{i}" marks that
 * Installation::Expand turns into real paths just before the comparison.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using advfilter_test::RunChild;

constexpr char kHeader[] = "\n ----------------  Settings  --------------------\n";
// The same lists as kBuiltInTypes and kBuiltInRelations, inside the complete document: a change to
// one must be made in the other. The order of keys and values counts, since the tests compare text
// and not parsed JSON.
constexpr char kBuiltIn[] =
    R"({"open":{"ExcludedTypes":["types/PLMPort","types/PLMConnection"],)"
    R"("ExcludedRelations":["reltypes/DerivedOutputRelationship","reltypes/Contributes To",)"
    R"("reltypes/PositioningArch","reltypes/Object Route","reltypes/Route",)"
    R"("reltypes/ElecMfgPreparationRelation"]}})";
constexpr char kBuiltInTypes[] = R"(["types/PLMPort","types/PLMConnection"])";
constexpr char kBuiltInRelations[] =
    R"(["reltypes/DerivedOutputRelationship","reltypes/Contributes To",)"
    R"("reltypes/PositioningArch","reltypes/Object Route","reltypes/Route",)"
    R"("reltypes/ElecMfgPreparationRelation"])";
// Expected when a usable file gives no list or an empty one, and before kRelationsDefault when
// both are missing.
constexpr char kTypesDefault[] = "    Settings 'ExcludedTypes' NOT found (default used) !\n";
constexpr char kRelationsDefault[] =
    "    Settings 'ExcludedRelations' NOT found (default used) !\n";
// Takes the place of the two "default used" lines: with no usable file the trace holds this line
// alone before the footer.
constexpr char kNoFile[] = "    /!\\ Settings file NOT found (default settings used) !\n";

std::string Footer(const std::string& settings) {
  return "    Settings: " + settings + "\n ------------------------------------------------\n\n";
}

// Installation directories 1..n under one temporary folder; a directory given a content holds
// the settings file with it.
class Installation {
 public:
  // Entry i of `files` becomes directory "install<i+1>". With std::nullopt the folders exist but
  // the settings file does not, which is how a case tests a directory that is searched in vain.
  explicit Installation(const std::vector<std::optional<std::string>>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path dir = fs::path(root_.Path()) / ("install" + std::to_string(i + 1));
      fs::create_directories(dir / "resources" / "json");
      // The temporary stream closes at the end of the statement, so the content is on disk before
      // a probe starts.
      if (files[i]) std::ofstream(SettingsFile(dir)) << *files[i];
      dirs_.push_back(dir.string());
    }
  }
  static fs::path SettingsFile(const fs::path& dir) {
    return dir / "resources" / "json" / "OruAdvFilterSettings.json";
  }
  // Joins the directories with ":" in search order, as in "/tmp/x/install1:/tmp/x/install2".
  std::string InstallPath() const {
    std::string text;
    for (const auto& d : dirs_) text += (text.empty() ? "" : ":") + d;
    return text;
  }
  // Counts from 1 to match the "{i}" marks; at() throws for 0 as well as for an index past the
  // end.
  const std::string& Dir(std::size_t i) const { return dirs_.at(i - 1); }
  // `text` with each "{i}" replaced by directory i.
  std::string Expand(std::string text) const {
    for (std::size_t i = 1; i <= dirs_.size(); ++i) {
      const std::string mark = "{" + std::to_string(i) + "}";
      // Each search starts again from the beginning, so the loop ends only because a directory's
      // path does not contain the mark that it replaces.
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, mark.size(), Dir(i));
      }
    }
    return text;
  }

 private:
  advfilter_test::TempDir root_;
  std::vector<std::string> dirs_;
};

// The trace has this line for each directory searched, even one without a settings file. The mark
// stays in the text because the temporary path is not known when the cases are built.
std::string Repository(int i) {
  return " => Repository : {" + std::to_string(i) + "}/resources/json\n";
}
std::string FileLine(int i, bool invalid) {
  return std::string("    ") + (invalid ? "Invalid " : "") + "File: {" + std::to_string(i) +
         "}/resources/json/OruAdvFilterSettings.json\n";
}

struct Outcome {
  std::string trace;                 // what the module printed
  std::vector<std::string> results;  // the settings handed out, one per call
};

// Cuts the output at each "@@ ". For "T1@@ A\n@@ B\n" the first pass adds "T1" to the trace, takes
// "A" and sets start to 7; the second adds nothing, takes "B" and sets start to 12, the end.
Outcome RunProbe(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {SETTINGS_PROBE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto child = RunChild(argv, env);
  // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
  EXPECT_EQ(child.exitCode, 0) << child.err;
  Outcome outcome;
  std::size_t start = 0;
  while (start < child.out.size()) {
    const std::size_t at = child.out.find("@@ ", start);
    if (at == std::string::npos) break;
    outcome.trace += child.out.substr(start, at - start);
    const std::size_t end = child.out.find('\n', at);
    outcome.results.push_back(child.out.substr(at + 3, end - at - 3));
    start = end + 1;
  }
  // Keeps what was printed after the last result, so unexpected late output makes the trace
  // comparison fail.
  outcome.trace += child.out.substr(std::min(start, child.out.size()));
  return outcome;
}

struct FileCase {
  const char* name;
  std::vector<std::optional<std::string>> files;  // per installation directory
  std::string trace;                              // between header and footer, "{i}" = dir i
  std::string settings;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Keys from the file keep their places and missing ones are appended: in OneListGiven,
// ExcludedRelations comes after "keep" but still inside "open". A replaced "open" also stays where
// it was. The search stops at the first usable file, so FirstUsableDirectoryWins expects no line
// for directory 2.
const std::vector<FileCase>& FileCases() {
  static const std::vector<FileCase> cases = {
      {"FirstUsableDirectoryWins",
       {R"({"timeoutExpandSynthesis":1,"open":{"ExcludedTypes":["types/A"],"ExcludedRelations":["reltypes/B"]}})",
        R"({"timeoutExpandSynthesis":2})"},
       Repository(1) + FileLine(1, false),
       R"({"timeoutExpandSynthesis":1,"open":{"ExcludedTypes":["types/A"],"ExcludedRelations":["reltypes/B"]}})"},
      {"InvalidFilesAreSkipped",
       {"{not json", "{}", "[1]", std::nullopt, R"({"ProgressiveExpandLimitMaxPath":500})"},
       Repository(1) + FileLine(1, true) + Repository(2) + FileLine(2, true) + Repository(3) +
           FileLine(3, true) + Repository(4) + Repository(5) + FileLine(5, false) + kTypesDefault +
           kRelationsDefault,
       std::string(R"({"ProgressiveExpandLimitMaxPath":500,"open":{"ExcludedTypes":)") +
           kBuiltInTypes + R"(,"ExcludedRelations":)" + kBuiltInRelations + "}}"},
      {"OneListGiven",
       {R"({"open":{"ExcludedTypes":["types/PLMPort"],"keep":1},"other":true})"},
       Repository(1) + FileLine(1, false) + kRelationsDefault,
       std::string(R"({"open":{"ExcludedTypes":["types/PLMPort"],"keep":1,"ExcludedRelations":)") +
           kBuiltInRelations + R"(},"other":true})"},
      {"EmptyListCountsAsAbsent",
       {R"({"open":{"ExcludedTypes":[],"ExcludedRelations":["reltypes/X Y"]}})"},
       Repository(1) + FileLine(1, false) + kTypesDefault,
       std::string(R"({"open":{"ExcludedTypes":)") + kBuiltInTypes +
           R"(,"ExcludedRelations":["reltypes/X Y"]}})"},
      {"OpenOfAnotherTypeIsReplaced",
       {R"({"open":"no","timeoutExpandSynthesis":9})"},
       Repository(1) + FileLine(1, false) + kTypesDefault + kRelationsDefault,
       std::string(R"({"open":{"ExcludedTypes":)") + kBuiltInTypes + R"(,"ExcludedRelations":)" +
           kBuiltInRelations + R"(},"timeoutExpandSynthesis":9})"},
      {"NoUsableFile",
       {std::nullopt, "{}"},
       Repository(1) + Repository(2) + FileLine(2, true) + kNoFile,
       kBuiltIn},
  };
  return cases;
}

class SettingsFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileTest, TraceAndSettings) {
  const FileCase& c = GetParam();
  const Installation install(c.files);
  const Outcome out = RunProbe(
      {"settings"}, {{"VakInstallPath", install.InstallPath()}, {"DEBUG_AdvFilter_Settings", ""}});
  // The trace covers both calls of the probe, so this equality also shows that the second call
  // printed nothing.
  EXPECT_EQ(out.trace, kHeader + install.Expand(c.trace) + Footer(c.settings));
  ASSERT_EQ(out.results.size(), 2U);
  EXPECT_EQ(out.results[0], c.settings);
  EXPECT_EQ(out.results[1], c.settings);
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, SettingsFileTest, ::testing::ValuesIn(FileCases()),
                         [](const auto& param) { return std::string(param.param.name); });

struct SwitchCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool traced;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SettingsSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// Only the presence of a variable counts; without VakInstallPath the built-in settings apply.
TEST_P(SettingsSwitchTest, TraceOnlyWhenAVariableIsDefined) {
  const Outcome out = RunProbe({"settings"}, GetParam().env);
  // kNoFile is converted first because two character arrays cannot be added.
  EXPECT_EQ(out.trace, GetParam().traced ? kHeader + std::string(kNoFile) + Footer(kBuiltIn) : "");
  ASSERT_EQ(out.results.size(), 2U);
  EXPECT_EQ(out.results[0], kBuiltIn);
  EXPECT_EQ(out.results[1], kBuiltIn);
}

// The values "0", "" and "abc" all switch the trace on, and an empty VakInstallPath gives the same
// result as none.
INSTANTIATE_TEST_SUITE_P(
    Switches, SettingsSwitchTest,
    ::testing::Values(
        SwitchCase{"None", {}, false},
        SwitchCase{"DebugLevelZero", {{"DEBUG_AdvFilter", "0"}}, true},
        SwitchCase{"SettingsSwitchEmpty", {{"DEBUG_AdvFilter_Settings", ""}}, true},
        SwitchCase{"EmptyInstallPath", {{"VakInstallPath", ""}, {"DEBUG_AdvFilter", "abc"}}, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SettingsCache, ReadOncePerProcess) {
  const Installation install({R"({"timeoutExpandSynthesis":7})"});
  const std::string file = Installation::SettingsFile(install.Dir(1)).string();
  const std::string settings =
      std::string(R"({"timeoutExpandSynthesis":7,"open":{"ExcludedTypes":)") + kBuiltInTypes +
      R"(,"ExcludedRelations":)" + kBuiltInRelations + "}}";
  // The file is removed between the two calls: the second call neither prints nor reads.
  const Outcome out = RunProbe(
      {"settings", file}, {{"VakInstallPath", install.InstallPath()}, {"DEBUG_AdvFilter", "1"}});
  EXPECT_EQ(out.trace, kHeader + install.Expand(Repository(1) + FileLine(1, false)) +
                           kTypesDefault + kRelationsDefault + Footer(settings));
  EXPECT_EQ(out.results, (std::vector<std::string>{settings, settings}));
  // Without this check, a removal that did not happen would leave the second result proving
  // nothing about the cache.
  EXPECT_FALSE(fs::exists(file));
}

// A second fill would print the header and the lines after it again and break the trace
// comparison. The probe prints its results after joining its threads, so they cannot mix with the
// trace.
TEST(SettingsCache, ConcurrentFirstCallsFillOnce) {
  const Installation install({R"({"timeoutExpandSynthesis":3})"});
  const Outcome out = RunProbe({"threads", "16"}, {{"VakInstallPath", install.InstallPath()},
                                                   {"DEBUG_AdvFilter_Settings", "1"}});
  const std::string settings =
      std::string(R"({"timeoutExpandSynthesis":3,"open":{"ExcludedTypes":)") + kBuiltInTypes +
      R"(,"ExcludedRelations":)" + kBuiltInRelations + "}}";
  EXPECT_EQ(out.trace, kHeader + install.Expand(Repository(1) + FileLine(1, false)) +
                           kTypesDefault + kRelationsDefault + Footer(settings));
  EXPECT_EQ(out.results, std::vector<std::string>(16, settings));
}

}  // namespace
