// The example consumer, built against the installed package, run against advfilter serve in a
// child process on the sample: it prints the filter's result, and a failure with its errors'
// catalogue texts. The example's path comes from ADVFILTER_EXAMPLE, the installed advfilter's
// from ADVFILTER_PROGRAM (the one built with the tests without it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server/sample.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace sample = refserver::sample;

class ExampleConsumerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    const std::string portFile = folder_->File("port");
    const char* installed = std::getenv("ADVFILTER_PROGRAM");
    server_ = new StartedChild(
        {installed ? installed : AdvfilterPath(), "serve", "--db", folder_->File("sample.sqlite"),
         "--port", "0", "--port-file", portFile, "--quiet"},
        folder_->File("serve.log"));
    port_ = WaitForNumberInFile(portFile);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  void SetUp() override {
    ASSERT_NE(std::getenv("ADVFILTER_EXAMPLE"), nullptr) << "ADVFILTER_EXAMPLE is not set";
    ASSERT_GT(port_, 0) << "advfilter serve did not start";
  }

  static ChildResult RunExample(const std::string& filterId, const std::string& options = "") {
    std::vector<std::string> args{std::getenv("ADVFILTER_EXAMPLE"),
                                  "http://127.0.0.1:" + std::to_string(port_), filterId};
    if (!options.empty()) args.push_back(options);
    // The example runs in the environment of a fresh host, whatever the shell running the tests
    // has set for the module.
    return RunChild(
        args, {},
        {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter", "DEBUG_AdvFilter_Settings", "VakInstallPath",
         "ZQ_ONLINE_INSTANCE", "DIFFilteringAtOpen", "ELEC_LOCATIONPLAN"});
  }

  static TempDir* folder_;
  static StartedChild* server_;
  static int port_;
};

TempDir* ExampleConsumerTest::folder_ = nullptr;
StartedChild* ExampleConsumerTest::server_ = nullptr;
int ExampleConsumerTest::port_ = 0;

TEST_F(ExampleConsumerTest, PrintsTheRootsAndObjectsOfASavedFilter) {
  const ChildResult r = RunExample(sample::AllPartsFilterId());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find("rc = 0x00000000\nroots: 1\n  " + sample::RootId() + " Assembly \"E-Bike\"\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  " + sample::ObjectId("Fork") + " Part \"Fork\"\n"), std::string::npos)
      << r.out;
  // The module's default exclusions leave the ports out.
  EXPECT_EQ(r.out.find("Frame Ground Port"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nerrors: 0\nexchanges: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/cvservlet/progressiveexpand/v2?output_format=cvjson: 200"),
            std::string::npos)
      << r.out;
}

TEST_F(ExampleConsumerTest, PrintsAFailureWithTheCatalogueTextOfItsError) {
  // A condition outside the server's grammar: the filter service answers 400.
  const std::string options = R"({"pfs": {"filter": {"condition": "name:"},
    "referencedObject": {"identifier": ")" +
                              sample::RootId() + R"("}}})";
  const ChildResult r = RunExample(sample::AllPartsFilterId(), options);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" ==> ExecuteFilter / Retieve Query for Expand failed !\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("rc = 0x80004005\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("errors: 1\n  ExecuteFilterFailed (3): The filter could not be executed "
                       "(failed at step 3).\n"),
            std::string::npos)
      << r.out;
  // The exchange that failed, with the server's reason.
  EXPECT_NE(r.out.find("/resources/FilterBIAPI/Filter/getFilterForExpand: 400 "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("expected a value after 'name:'"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace advfilter_test
