// Shared by the result parser's tests: a resolution server that knows a fixed set of objects,
// and identifier lists written as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/paths.h"
#include "platform/host/test_seams.h"
#include "tests/support/fixture_server.h"

namespace advfilter_test {

// The server knows A, B, C, R1 and R2; X is known to nobody.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::SetSessionArgument("Url", server.Url());
    server.ServeResolution({{"A", {"VPMReference", "a"}},
                            {"B", {"VPMReference", "b"}},
                            {"C", {"VPMInstance", "c"}},
                            {"R1", {"VPMReference", "r1"}},
                            {"R2", {"VPMReference", "r2"}}});
  }
  void TearDown() override {
    vakhost::RemoveSessionArgument("Url");
    vakhost::ResetCallCounts();
  }
  FixtureServer server;
};

inline VakListValVakUnicodeString Texts(const std::vector<std::string>& ids) {
  VakListValVakUnicodeString list;
  for (const auto& id : ids) list.Append(VakUnicodeString(id));
  return list;
}

// Physical identifiers of a list, "null" for VakPLMID_Null.
inline std::vector<std::string> Ids(const VakListValVakPLMID& list) {
  std::vector<std::string> ids;
  for (const VakPLMID& id : list)
    ids.push_back(id == VakPLMID_Null ? "null" : std::string(id.PhysicalId()));
  return ids;
}

inline std::vector<std::vector<std::string>> Ids(const VakPathsArray& paths) {
  std::vector<std::vector<std::string>> all;
  for (const auto& path : paths) all.push_back(Ids(path));
  return all;
}

inline VakListValVakPLMID Path(const std::vector<std::string>& ids) {
  VakListValVakPLMID path;
  for (const auto& id : ids) path.Append(VakPLMID::FromPhysicalId(id));
  return path;
}

}  // namespace advfilter_test
