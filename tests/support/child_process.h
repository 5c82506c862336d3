// Runs a program as a child process, for behaviour that is fixed once per process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace advfilter_test {

struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `argv` with the current environment, minus the variables named in `unset`, plus `env`;
// `input` is written to its standard input. The child gets ADVFILTER_TEST_CHILD=1, so that a
// test program run this way keeps exactly that environment.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {},
                     const std::vector<std::string>& unset = {}, const std::string& input = "");

// The advfilter program built with the tests.
std::string AdvfilterPath();

}  // namespace advfilter_test
