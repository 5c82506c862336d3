// The server's words about a graph condition given with --graph-object or --graph-relation.
// The module sends such a condition inside one it builds ("<exclusions> AND (<given>)"), so the
// server's offsets count in the built text; this maps them back into the text the user gave.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace advfilter_cli {

struct GraphShorthands {
  std::optional<std::string> object;    // --graph-object
  std::optional<std::string> relation;  // --graph-relation
};

// The cause line for `refused`, an exchange answered 400 whose JSON error names the condition
// (its "member", the "position" in it) of a condition that `requestBody`, the request the
// exchange posted, built around one of `given`; none when the error lies elsewhere.
std::optional<std::string> GraphConditionCause(const vakhost::HttpExchange& refused,
                                               std::string_view requestBody,
                                               const GraphShorthands& given);

}  // namespace advfilter_cli
