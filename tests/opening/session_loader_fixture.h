// What the tests of the session loader share: user settings in a temporary folder, a clean
// session, and one load with its outcome.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opening/session_loader.h"
#include "platform/host/test_seams.h"
#include "platform/session/roots_bag.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {

inline VakPLMID Id(const char* physicalId) { return VakPLMID::FromPhysicalId(physicalId); }

inline std::vector<std::string> Texts(const VakOmbLifeCycleRootsBag& bag) {
  std::vector<std::string> texts;
  for (const VakPLMID& id : bag) texts.push_back(id.ToString().str());
  return texts;
}

class SessionLoaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::SetSettingsDirectory(settings.Path());
    vakhost::ResetCallCounts();
    vakhost::ClearSessionObjects();
    vakhost::ClearStructure();
    vakhost::ClearLastOpening();
  }
  void TearDown() override {
    vakhost::SetSettingsDirectory("");
    vakhost::ResetCallCounts();
  }

  // Writes repository `name` with one attribute.
  void Setting(const std::string& name, const std::string& attribute, const std::string& json) {
    settings.Write(name + ".json", "{\"" + attribute + "\": " + json + "}");
  }

  struct Outcome {
    int rc = 0;
    VakOmbLifeCycleRootsBag bag;
    std::vector<VakAdpError> errors;
    std::string out;
    vakhost::OpeningRecord record;
    bool opened = false;
  };
  // Loads `ids` into a bag that held an earlier root.
  Outcome Load(std::vector<const char*> ids, bool withMonitor = true) {
    Outcome o;
    VakListValVakPLMID list;
    for (const char* id : ids) list.Append(Id(id));
    const VakListValVakPLMID before = list;
    o.bag.Append(Id("EARLIER"));
    VakIAdpErrorMonitor monitor;
    StdoutCapture capture;
    o.rc = oru_detail::LoadInSession(list, o.bag, withMonitor ? &monitor : nullptr);
    o.out = capture.Finish();
    o.errors = monitor.Errors();
    o.opened = vakhost::LastOpening(o.record);
    EXPECT_EQ(list, before);  // only read
    return o;
  }

  TempDir settings;
};

}  // namespace advfilter_test
