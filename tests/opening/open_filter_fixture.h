// What the tests of the open operations share: a scripted execution, a clean session, and the
// outputs of one call with what the caller held before.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/test_seams.h"
#include "platform/session/roots_bag.h"
#include "services/OruNextGenFilterServices.h"
#include "tests/opening/execution_stand_in.h"
#include "tests/support/fixture_server.h"

namespace advfilter_test {

inline VakPLMID Id(const char* physicalId) { return VakPLMID::FromPhysicalId(physicalId); }

inline std::vector<std::string> Texts(const VakListValVakPLMID& ids) {
  std::vector<std::string> texts;
  for (const VakPLMID& id : ids) texts.push_back(id.ToString().str());
  return texts;
}

inline std::vector<std::string> Texts(const VakOmbLifeCycleRootsBag& bag) {
  std::vector<std::string> texts;
  for (const VakPLMID& id : bag) texts.push_back(id.ToString().str());
  return texts;
}

inline VakOmxJsonObject Json(const char* text) {
  VakOmxJsonObject object;
  EXPECT_GE(object.LoadFromString(VakOmxUTF8String(text)), 0) << text;
  return object;
}

inline std::vector<std::string> Keys(const std::vector<VakAdpError>& errors) {
  std::vector<std::string> keys;
  for (const VakAdpError& e : errors) keys.push_back(e.key);
  return keys;
}

class OpenFilterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::ResetCallCounts();
    vakhost::ClearSessionObjects();
    vakhost::ClearStructure();
    ExecutionScript script;
    script.roots = {Id("R1"), Id("R2")};
    script.objects = {Id("O1"), Id("O2"), Id("O1")};
    script.pfs = Json(R"({"filter": {"from": "server"}, "referencedObject": "R1"})");
    SetExecution(script);
  }
  void TearDown() override { vakhost::ResetCallCounts(); }

  // One call's outputs; the roots list and the bag start with what an earlier call left.
  struct Outcome {
    int rc = 0;
    VakListValVakPLMID roots;
    VakOmbLifeCycleRootsBag bag;
    std::vector<VakAdpError> errors;
    std::string out;
  };
  template <class Call>
  Outcome Run(Call call) {
    Outcome o;
    o.roots.Append(Id("STALE_ROOT"));
    o.bag.Append(Id("STALE_OPENED"));
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    o.rc = call(o.roots, o.bag, &monitor);
    o.out = capture.Finish();
    o.errors = monitor.Errors();
    return o;
  }
};

}  // namespace advfilter_test
