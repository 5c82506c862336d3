// The result document in the formats of --format: json (indented), compact (one line), and, for
// people and other tools, tree, csv, count and dot.
#pragma once

#include <string>
#include <string_view>

#include "cli/output/result_document.h"
#include "cli/output/sink.h"

namespace advfilter_cli {

// The names --format accepts.
bool IsFormat(std::string_view name);
// Formats other than json and compact show identifier lists and paths, so they go with the
// commands that return those.
bool IsDocumentFormat(std::string_view name);

void WriteInFormat(const ResultDocument& doc, std::string_view format, OutputSink& out);

}  // namespace advfilter_cli
