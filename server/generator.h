// Synthetic databases of a chosen size, for benchmarks.
//
// A tree below one root assembly: each assembly has `fanout` instances of new children,
// assemblies down to `depth` levels below the root and parts at the last level, filled level by
// level until `objects` objects exist. Every part has a port; every fifth assembly has a part
// that contributes to it through an excluded relation type. One single-root filter keeps the
// parts.
#pragma once

#include <cstddef>
#include <string>

#include "server/database.h"

namespace refserver {

struct GeneratorOptions {
  std::size_t objects = 10000;  // at most this many objects, the root included
  std::size_t fanout = 10;
  std::size_t depth = 4;
};

struct GeneratedDatabase {
  std::string rootId;
  std::string filterId;
  std::size_t objects = 0;
  std::size_t relations = 0;
};

// Writes into a database that holds nothing yet.
GeneratedDatabase Generate(Database& db, const GeneratorOptions& options);
// Creates the database at `path`, which must not exist. Throws DatabaseError.
GeneratedDatabase GenerateDatabase(const std::string& path, const GeneratorOptions& options);

}  // namespace refserver
