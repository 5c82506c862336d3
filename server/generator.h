// Synthetic databases of a chosen size, for benchmarks, shaped like real products.
//
// One root assembly; below each assembly `fanout` instances of sub-assemblies, down to `depth`
// levels below the root, and a quarter as many instances of parts (one at least), so that the
// structure holds parts at every level however early the object budget ends it; `fanout` parts
// below each assembly of the last level. The structure is built level by level until `objects`
// objects exist or the last level is full. A share `reuse` of the instances point to a reference
// made before rather than to a new one: the previous reference of the same assembly (a part used
// several times in one assembly), or one used elsewhere (a part of any assembly, a
// sub-assembly of the same level, a quarter as often, since each such use repeats a whole
// subtree). Every new part has a port and a shape (a drawing derived from it through an excluded
// relation type), every fifth assembly a part that contributes to it through another: content
// that the usual exclusions leave out, as a real product holds much of. One single-root filter
// keeps the parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "server/database.h"

namespace refserver {

struct GeneratorOptions {
  std::size_t objects = 10000;  // at most this many objects, the root included
  std::size_t fanout = 10;
  std::size_t depth = 4;
  double reuse = 0.1;  // share of the instances that point to a reference made before, 0 to 1
  // Called now and then while writing, with the objects written so far.
  std::function<void(std::size_t objects)> progress;
};

struct GeneratedDatabase {
  std::string rootId;
  std::string filterId;
  std::size_t objects = 0;
  std::size_t relations = 0;
  std::size_t instances = 0;      // relations of the instance type
  std::uint64_t occurrences = 0;  // occurrence paths from the root through instances
  std::size_t levels = 0;         // levels below the root that hold an occurrence
  // What the generated filter keeps through instances (the usual exclusions leave out the
  // parts that only contribute): its paths, and the distinct parts on them.
  std::uint64_t keptPaths = 0;
  std::size_t keptParts = 0;
};

// Writes into a database that holds nothing yet.
GeneratedDatabase Generate(Database& db, const GeneratorOptions& options);
// Creates the database at `path`, which must not exist. Throws DatabaseError.
GeneratedDatabase GenerateDatabase(const std::string& path, const GeneratorOptions& options);

}  // namespace refserver
