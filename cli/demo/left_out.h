// What a filter's result leaves out of the structure below its roots, read from the reference
// server's database: the objects that the filter's own condition keeps but that the result does
// not hold, which are those the default exclusions (object types, relation types) and the
// caller's conditions removed.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace advfilter_cli::demo {

// A relation through which a left-out object is reached from its parent.
struct LeftOutReach {
  std::string relationType;
  std::string parentId;  // physical identifier
  std::string parentType;
  std::string parentName;
};

struct LeftOutObject {
  std::string physicalId;
  std::string name;
  std::string type;
  std::vector<LeftOutReach> reaches;  // one per parent relation, in the database's order
};

struct StructureComparison {
  std::size_t roots = 0;      // the distinct roots walked
  std::size_t objects = 0;    // below the roots, each counted once
  std::size_t relations = 0;  // below the roots
  std::size_t inResult = 0;   // of those objects, the ones in the result
  std::vector<LeftOutObject> leftOut;
};

// Walks every relation down from `roots` in the database at `path`. Throws std::runtime_error
// (the database's errors, a filter that is missing or whose condition does not parse, a root
// that is not in the database).
StructureComparison CompareWithStructure(const std::string& path,
                                         const std::vector<std::string>& roots,
                                         const std::string& filter,
                                         const std::set<std::string>& inResult);

// The report as the demo prints it: the counts, then one line per left-out object
// ("Name (Type)  by RELATION TYPE from PARENT NAME; ..."), every text printable, each line
// starting with `indent`. `givenConditions`: the caller's conditions took part.
std::string LeftOutReport(const StructureComparison& comparison, const std::string& indent,
                          bool givenConditions = false);

}  // namespace advfilter_cli::demo
