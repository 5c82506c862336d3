// The result document in the formats of --format: json (indented), compact (one line), jsonl
// (one JSON value a line), and, for people and other tools, tree, csv, count and dot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/result_document.h"
#include "cli/output/sink.h"

namespace advfilter_cli {

// What tree and dot draw of a large result: the levels below the roots (0: the roots alone)
// and the number of nodes (occurrences in the tree, objects in dot, lines of a list).
struct FormatLimits {
  std::size_t depth = SIZE_MAX;
  std::size_t maxNodes = SIZE_MAX;
  // csv: a row per level of each path (--csv-levels) rather than one per path.
  bool csvLevels = false;
};

// The header of the csv of a result (after the "side" column in that of a comparison).
inline constexpr const char* kCsvHeader =
    "list,path,step,physicalid,type,name,instance_physicalid,instance_name,depth,occurrence,"
    "occurrence_id,path_names";
// The header's columns of the attributes asked, after kCsvHeader's: `,NAME` for each, in the
// order asked (the attribute of the row's object), then `,instance_NAME` for each (of the
// instance in instance_physicalid); "" when none were asked.
std::string CsvAttributeHeader(const std::vector<std::string>& names);
// A cell of csv holding text from the result (shown printable when `toTerminal`).
void CsvCell(OutputSink& out, std::string_view text, bool toTerminal);

// The names --format accepts.
bool IsFormat(std::string_view name);
// Formats other than json and compact show identifier lists and paths, so they go with the
// commands that return those.
bool IsDocumentFormat(std::string_view name);
// The formats that take FormatLimits (--depth, --max-nodes).
bool TakesLimits(std::string_view name);

// Every format but html, the page (cli/page/result_page.h), which stands above this floor.
// `toTerminal`: `out` is a terminal, where csv too shows the data's control characters
// escaped (tree and dot always do, as drawings for people; elsewhere csv is data, written as it
// came).
void WriteInFormat(const ResultDocument& doc, std::string_view format, OutputSink& out,
                   const FormatLimits& limits = {}, bool toTerminal = false);

}  // namespace advfilter_cli
