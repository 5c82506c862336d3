// The digest of a large array of paths, hashed on several threads, against the same paths added
// one by one in another order: the two must agree, and any change of one element must show.

#include "cli/output/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using advfilter_cli::ResultDigest;

TEST(ResultDigest, ThreadsAndOrderDoNotChangeItOneElementDoes) {
  VakPLMIDAttributes steel;
  steel.Add("material", "Steel");
  const VakPLMID root = VakPLMID::FromPhysicalId("ROOT", "Assembly", "Root", VakPLMIDAttributes());
  std::vector<VakPLMID> instances, parts;
  for (int i = 0; i < 1000; ++i) {
    instances.push_back(VakPLMID::FromPhysicalId(
        "I" + std::to_string(i), "VPMInstance", "Part." + std::to_string(i), VakPLMIDAttributes()));
    parts.push_back(VakPLMID::FromPhysicalId("P" + std::to_string(i % 50), "Part",
                                             "Part " + std::to_string(i % 50), steel));
  }
  VakPathsArray paths;
  std::vector<VakListValVakPLMID> each;
  for (int i = 0; i < 120000; ++i) {
    VakListValVakPLMID path;
    path.Append(root);
    path.Append(instances[i % 1000]);
    path.Append(parts[i % 1000]);
    if (i % 7 == 0) path.Append(VakPLMID_Null);
    paths.Append(path);
    each.push_back(path);
  }
  ResultDigest threaded({"material"});
  threaded.AddPaths(paths);
  ResultDigest oneByOne({"material"});
  for (auto p = each.rbegin(); p != each.rend(); ++p) oneByOne.AddPath(*p);
  EXPECT_EQ(threaded.Paths(), each.size());
  EXPECT_EQ(threaded.Finish(), oneByOne.Finish());

  // The last path's part renamed, then without the attribute asked.
  VakListValVakPLMID renamed;
  renamed.Append(root);
  renamed.Append(instances[999]);
  renamed.Append(VakPLMID::FromPhysicalId("P49", "Part", "Part 49 v2", steel));
  ResultDigest changed({"material"});
  for (std::size_t i = 0; i + 1 < each.size(); ++i) changed.AddPath(each[i]);
  changed.AddPath(renamed);
  EXPECT_NE(changed.Finish(), threaded.Finish());
  ResultDigest plain({});
  plain.AddPaths(paths);
  EXPECT_NE(plain.Finish(), threaded.Finish());
}

}  // namespace
