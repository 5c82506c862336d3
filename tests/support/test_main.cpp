// Main of every test program: the environment variables that the module reads once per process
// are those the program was built with (kAdvfilterTestEnvironment, "NAME=VALUE|...", generated
// for each program), and no others, whatever the shell that runs the tests has set. A test program
// that a test runs as a child (RunChild marks it with ADVFILTER_TEST_CHILD) keeps the environment
// it was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

extern const char kAdvfilterTestEnvironment[];

int main(int argc, char** argv) {
  if (std::getenv("ADVFILTER_TEST_CHILD")) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  for (const char* name :
       {"DEBUG_AdvFilter", "DEBUG_Open_AdvFilter", "DEBUG_AdvFilter_Settings", "VakInstallPath",
        "ZQ_ONLINE_INSTANCE", "DIFFilteringAtOpen", "ELEC_LOCATIONPLAN"}) {
    unsetenv(name);
  }
  const std::string settings = kAdvfilterTestEnvironment;
  std::size_t start = 0;
  while (start < settings.size()) {
    std::size_t end = settings.find('|', start);
    if (end == std::string::npos) end = settings.size();
    const std::string entry = settings.substr(start, end - start);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    start = end + 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
