// Each platform call that a public operation makes fails in turn, as a test platform of a
// database would make it: for every kind of call, the 1st, then the 2nd, ... until a run makes
// fewer calls of that kind than the one set to fail. Every run ends in the operation's success
// with the result of a run without faults, or in a failure reported under one of its keys; the
// address build checks that nothing leaked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "context/settings.h"
#include "platform/host/test_seams.h"
#include "tests/e2e/public_operations.h"
#include "tests/e2e/served_sample.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

using vakhost::Operation;

constexpr Operation kEveryKind[] = {
    Operation::kHttpGet,
    Operation::kHttpPost,
    Operation::kResolve,
    Operation::kAddElements,
    Operation::kCompleteAndOpen,
    Operation::kCompletionParameters,
    Operation::kCreateErrorMonitor,
    Operation::kGetRepository,
    Operation::kFindPath,
    Operation::kReadFile,
};
static_assert(std::size(kEveryKind) == static_cast<std::size_t>(Operation::kCount));

const char* KindName(Operation op) {
  static const char* const names[] = {"HTTP get",      "HTTP post",         "resolution",
                                      "add elements",  "complete and open", "completion parameters",
                                      "error monitor", "repository",        "file search",
                                      "file read"};
  return names[static_cast<std::size_t>(op)];
}

// The protected opener reports its failures under its own catalogue.
std::string CatalogOf(const std::string& key) {
  if (key == "AddElementsFailed" || key == "CompleteAndOpenFailed") return "VakAdpProtectedOpener";
  return "OruStrRefinementServices";
}

// The start of a long text, for messages.
std::string Short(const std::string& text) {
  return text.size() <= 160 ? text : text.substr(0, 160) + "...";
}

// Runs `run` with the n-th call of `op` failing, for n = 1, 2, ... until a run does not reach
// the n-th call; `check(outcome, n)` judges each run that the fault hit, and the run that it
// did not is returned.
template <class Run, class Check>
auto EachFault(Operation op, Run&& run, Check&& check) {
  for (int n = 1;; ++n) {
    vakhost::ResetCallCounts();
    vakhost::FailNthCall(op, n);
    auto outcome = run();
    const bool hit = vakhost::CallCount(op) >= n;
    vakhost::FailNthCall(op, 0);
    if (!hit || n == 1000) return outcome;
    check(outcome, n);
  }
}

class FaultLoop : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    // The user setting repositories that an opening reads.
    settings_ = new TempDir;
    settings_->Write("LyxNavigator.json", R"({"2DPresentationLoading": 1})");
    settings_->Write("FrameGeneral.json", R"({"RenderingStyle.Default": 8})");
    settings_->Write("MurnLyxNOpen.json", R"({"LyxNOpenRepsWithout3D": 1})");
  }
  static void TearDownTestSuite() {
    delete settings_;
    settings_ = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(server_.Port(), 0) << "advfilter serve did not start";
    vakhost::SetSessionArgument("Url", server_.Url());
    vakhost::SetSettingsDirectory(settings_->Path());
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << server_.Log(); }

  static TempDir* settings_;
  ServedSample server_;
};

TempDir* FaultLoop::settings_ = nullptr;

TEST_P(FaultLoop, EachPlatformCallFailingInTurn) {
  std::vector<PublicOperation> all = PublicOperations();
  const auto it = std::find_if(all.begin(), all.end(),
                               [](const PublicOperation& o) { return o.name == GetParam(); });
  ASSERT_NE(it, all.end());
  const PublicOperation& operation = *it;

  const Outcome clean = operation.run("clean");
  ASSERT_GE(clean.rc, 0) << clean.Text();
  int faulty = 0;
  int failed = 0;
  for (const Operation op : kEveryKind) {
    SCOPED_TRACE(KindName(op));
    const Outcome last = EachFault(
        op, [&] { return operation.run("faulty"); },
        [&](const Outcome& o, int n) {
          SCOPED_TRACE("call " + std::to_string(n) + " failing: " + Short(o.Text()));
          ++faulty;
          if (o.rc < 0) ++failed;
          if (o.rc >= 0) {
            // A fault that the operation gets over leaves no trace in what it returns.
            EXPECT_TRUE(o.roots == clean.roots && o.result == clean.result && o.errors.empty())
                << "success with another result: " << Short(o.Text()) << "\n instead of "
                << Short(clean.Text());
            return;
          }
          if (!operation.mayFailUnreported) {
            EXPECT_FALSE(o.errors.empty()) << "a failure without a report";
          }
          for (const VakAdpError& e : o.errors) {
            EXPECT_NE(std::find(operation.failureKeys.begin(), operation.failureKeys.end(), e.key),
                      operation.failureKeys.end())
                << e.key;
            EXPECT_EQ(e.catalog, CatalogOf(e.key));
          }
        });
    EXPECT_EQ(last.Text(), clean.Text());
  }
  std::printf("%s: %d runs with a failing call, %d of them failed\n", operation.name.c_str(),
              faulty, failed);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultLoop, ::testing::ValuesIn([] {
                           std::vector<std::string> names;
                           for (const PublicOperation& o : PublicOperations())
                             names.push_back(o.name);
                           return names;
                         }()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The settings file as every operation's first call reads it: whichever file search or read
// fails, the settings are those of the file or the built-in ones, never a mix or nothing.
TEST(FaultLoopSettings, EachFileCallFailingInTurn) {
  TempDir install;
  const std::string folder = install.Path() + "/resources/json";
  std::filesystem::create_directories(folder);
  {
    TempDir unused;  // a first installation directory without the file
    setenv("VakInstallPath", (unused.Path() + ":" + install.Path()).c_str(), 1);
  }
  std::FILE* f = std::fopen((folder + "/OruAdvFilterSettings.json").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(R"({"open":{"ExcludedTypes":["types/Mine"],"ExcludedRelations":["reltypes/Mine"]}})",
             f);
  std::fclose(f);

  auto read = [] {
    VakOmxJsonObject settings;
    oru_detail::FillSettings(settings, false);
    return settings.ToString().str();
  };
  const std::string fromFile = read();
  ASSERT_NE(fromFile.find("types/Mine"), std::string::npos) << fromFile;
  unsetenv("VakInstallPath");
  const std::string builtIn = read();
  setenv("VakInstallPath", install.Path().c_str(), 1);
  for (const Operation op : {Operation::kFindPath, Operation::kReadFile}) {
    SCOPED_TRACE(KindName(op));
    const std::string last = EachFault(op, read, [&](const std::string& settings, int) {
      EXPECT_TRUE(settings == fromFile || settings == builtIn) << settings;
    });
    EXPECT_EQ(last, fromFile);
  }
  unsetenv("VakInstallPath");
}

}  // namespace
}  // namespace advfilter_test
