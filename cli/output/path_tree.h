// Paths of a filter's result drawn as indented trees of occurrences: paths that share a
// beginning share the lines of that beginning, so every root is drawn once with its children
// indented below it, and two instances of one reference are two lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/output/occurrences.h"
#include "platform/data/paths.h"

namespace advfilter_cli::demo {

// The attributes that resolution gave `id`, for a line after its name: " {NAME: VALUE, ...}"
// (printable); nothing when it has none.
void AppendAttributes(std::string& line, const VakPLMID& id);

// One line per occurrence, "Name [Instance] (Type)" (each name followed by its attributes) (the
// instance through which the level above holds it, when the path names one), indented by `indent`
// blanks plus two per level, in the order the occurrences first appear; past the 30th level a line
// is indented as the 30th and begins with "(level N) ", so that the output grows with the paths,
// not with their depth. An occurrence where paths end is marked with " *", or " * (N paths)" when N
// > 1 identical paths end there. Every text from the result is written printable
// (platform/text/printable.h). What `limits` leave out is said in the lines: under an occurrence at
// the depth limit, how many paths go on below it; at the end, how many paths the node limit cut.
void DrawPathTree(const VakPathsArray& paths, int indent, const OccurrenceTree::Limits& limits,
                  const std::function<void(std::string_view)>& write);
std::string PathTree(const VakPathsArray& paths, int indent,
                     const OccurrenceTree::Limits& limits = {});

}  // namespace advfilter_cli::demo
