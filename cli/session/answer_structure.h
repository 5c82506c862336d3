// The product structure that the host's session learns from what it loads: the relation items of
// an expand answer ({"resourceid", "kind": "relation", "from", "to"}, in its "results") tell the
// in-process session each object above the relations below it and each relation above its
// child, as a client that has loaded the structure knows it. An opening then tells its roots.
#pragma once

#include <cstddef>
#include <string_view>

namespace advfilter_cli {

// Adds the links of the relation items of `answer` to the session's structure
// (vakhost::AddStructureLink); returns the number of relation items taken. Text that is not JSON
// adds what came before the fault, which the module then refuses anyway.
std::size_t LearnStructureFromAnswer(std::string_view answer);

}  // namespace advfilter_cli
