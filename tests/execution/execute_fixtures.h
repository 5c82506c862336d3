// A small filter service for the execution tests: answers of the filter and expand services.
#pragma once

#include <string>

#include "platform/host/host.h"
#include "tests/support/fixture_server.h"

namespace fixtures {

inline constexpr char kForExpand[] = "/resources/FilterBIAPI/Filter/getFilterForExpand";
inline constexpr char kVdrpSpec[] = "/resources/FilterBIAPI/Filter/getVDRPExpandSpec";
inline constexpr char kExpand[] = "/cvservlet/progressiveexpand/v2";
inline constexpr char kPublicSpec[] =
    "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec";
inline constexpr char kResolve[] = "/resources/platform/objects/resolve";

inline constexpr char ok_single_spec[] =
    R"({"filter":{"condition":"kept"},"referencedObject":{"identifier":"R","type":"VPMReference"}})";
// Two roots of different types in a referencedObjects array, where ok_single_spec has one
// referencedObject.
inline constexpr char ok_vdrp_spec[] = R"({"filter":{},"referencedObjects":[
    {"identifier":"R1","type":"VPMReference"},
    {"identifier":"R2","type":"XLyxReferenceExtPosY"}]})";
inline constexpr char ok_template[] =
    R"({"server_condition":"kept","filter_condition":{"uql":"name:A"},"label":"replaced"})";
// The expands name R2 before R1, the reverse of ok_vdrp_spec, only the first has parameters, and
// the third is empty. The member "dropped" stands outside batch.
inline constexpr char ok_vdrp_expand_spec[] = R"({
  "batch": {"expands": [{"root":{"physical_id":"R2"},"parameters":{"p":1}},
                        {"root":{"physical_id":"R1"}}, {}], "mode": "server"},
  "dropped": true})";
// Objects and paths share one array: three object entries, of which only R has a physicalid, then
// two paths, the second being the start of the first.
inline constexpr char ok_results[] = R"({"results":[
    {"resourceid":"R","physicalid":"R"},{"resourceid":"A"},{"resourceid":"B"},
    {"Path":["R","A","B"]},{"Path":["R","A"]}]})";

// Serves the filter services above and resolves R, R1, R2, A and B.
inline void ServeFilterServices(advfilter_test::FixtureServer& server) {
  using advfilter_test::Reply;
  // These are default answers; a test that wants a failure registers its own after this call.
  // kPublicSpec gets no answer here.
  server.Answer("POST", kForExpand, Reply{200, ok_template});
  server.Answer("POST", kVdrpSpec, Reply{200, ok_vdrp_expand_spec});
  server.Answer("POST", kExpand, Reply{200, ok_results});
  // Each identifier used in the specs and results above needs an entry here, with its type first;
  // R1 and R2 repeat the types of ok_vdrp_spec.
  server.ServeResolution({{"R", {"VPMReference", "Root"}},
                          {"R1", {"VPMReference", "Root one"}},
                          {"R2", {"XLyxReferenceExtPosY", "Position"}},
                          {"A", {"VPMReference", "Part A"}},
                          {"B", {"VPMInstance", "Part B"}}});
}

}  // namespace fixtures
