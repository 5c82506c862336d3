// Answers of the filter service "retrieveFiltersForRoots" used by the tests.
#pragma once

namespace fixtures {

inline constexpr char kRoot[] = "ROOT0000000000000000000000000001";
inline constexpr char kPath[] = "/resources/FilterBIAPI/Filter/retrieveFiltersForRoots";
inline constexpr char kResolve[] = "/resources/platform/objects/resolve";

// Two results keyed by the root list F1 (twice), F2 and the unresolvable F3; everything else in
// it must be skipped.
inline constexpr char ok_mixed[] = R"({
  "success": [
    {"ROOT0000000000000000000000000001": [
      {"filterId": "F1"}, {"filterId": ""}, {"filterId": 7}, {"name": "no id"}, "text",
      {"filterId": "F2"}]},
    "not an object",
    {"OTHERROOT": [{"filterId": "FX"}]},
    {"ROOT0000000000000000000000000001": [{"filterId": "F1"}, {"filterId": "F3"}]},
    {"ROOT0000000000000000000000000001": {"filterId": "NOT-AN-ARRAY"}}
  ],
  "extra": true
})";

}  // namespace fixtures
