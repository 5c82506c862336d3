// Paths of a filter's result drawn as indented trees: paths that share a beginning share the
// lines of that beginning, so every root is drawn once with its children indented below it.
#pragma once

#include <string>
#include <vector>

namespace advfilter_cli::demo {

struct PathStep {
  std::string physicalId;
  std::string name;
  std::string type;
};
using Path = std::vector<PathStep>;

// One line per tree node, "Name (Type)", indented by `indent` blanks plus two per level, in the
// order the nodes first appear. A node where paths end is marked with " *", or " * (N paths)"
// when N > 1 identical paths end there.
std::string PathTree(const std::vector<Path>& paths, int indent);

}  // namespace advfilter_cli::demo
