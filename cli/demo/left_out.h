// What a filter's result leaves out of the structure below its root, read from the reference
// server's database: the objects that the filter's own condition keeps but that the result does
// not hold, which are those the default exclusions (object types, relation types) removed.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace advfilter_cli::demo {

struct LeftOutObject {
  std::string name;
  std::string type;
  std::vector<std::string> reachedBy;  // "RELATION TYPE from PARENT NAME", one per parent
};

struct StructureComparison {
  std::size_t objects = 0;    // below the root, each counted once
  std::size_t relations = 0;  // below the root
  std::size_t inResult = 0;   // of those objects, the ones in the result
  std::vector<LeftOutObject> leftOut;
};

// Walks every relation down from `root` in the database at `path`. Throws std::runtime_error
// (the database's errors, a filter that is missing or whose condition does not parse).
StructureComparison CompareWithStructure(const std::string& path, const std::string& root,
                                         const std::string& filter,
                                         const std::set<std::string>& inResult);

}  // namespace advfilter_cli::demo
