// Every public operation of the module on the sample's filters, each run described as text, so
// that runs can be compared: the tests of many threads and of failing platform calls use them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/session/error_monitor.h"

namespace advfilter_test {

struct Outcome {
  int rc = 0;
  std::string roots;                // the roots output, when the operation has one
  std::string result;               // the other outputs
  std::vector<VakAdpError> errors;  // what the operation reported into its monitor
  // rc, outputs and reports together.
  std::string Text() const;
};

struct PublicOperation {
  std::string name;
  // The keys that the operation may report when it fails.
  std::vector<std::string> failureKeys;
  // True for the execution forms taking a saved filter: when its specification cannot be had,
  // they fail at once without printing or reporting anything.
  bool mayFailUnreported = false;
  // `who` makes the probes' step names unique to the caller.
  std::function<Outcome(const std::string& who)> run;
};

// The operations on the sample of the reference server whose URL is the session's "Url".
std::vector<PublicOperation> PublicOperations();

}  // namespace advfilter_test
