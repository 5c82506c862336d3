// Large outputs rendered on several threads: the items (paths) are cut into pieces of about the
// same number of elements, each piece rendered into a buffer of its own, and the buffers written
// in order, so that the output is the same as one thread writing them all. A few pieces are in
// flight at once, so the memory stays within a few megabytes whatever the output's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/output/sink.h"

namespace advfilter_cli {

// Renders items [from, to) into a sink.
using RenderItems = std::function<void(std::size_t from, std::size_t to, OutputSink& out)>;

// Writes `items` items to `out` through `render`; `elementEnd(i)` is the number of elements of
// items 0 to i (the paths' running count), by which the pieces are cut. An item of more
// elements than a piece holds is rendered straight into `out`, in its turn.
void WriteInPieces(OutputSink& out, std::size_t items,
                   const std::function<std::uint64_t(std::size_t)>& elementEnd,
                   const RenderItems& render);

}  // namespace advfilter_cli
