// The comparison document of `advfilter compare` and its formats: json (indented), compact,
// jsonl, count, tree (one tree of the differences, each line marked), csv (a first column "side")
// and html (the page of cli/page/, with the marks of the tree; by path only). Each format is a
// small writer of the figures, then of each change of the comparison's stream, then of the
// errors and exchanges.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/compare/comparison.h"
#include "cli/output/formats.h"
#include "cli/output/sink.h"

namespace advfilter_cli::compare {

// What the document holds beside the comparison: its result code, and the errors and the
// exchanges of the runs made for filter:ID sides.
struct CompareDocument {
  int rc = 0;
  const Comparison* comparison = nullptr;
  boost::json::array errors;
  boost::json::array exchanges;
  std::string cause;  // when a side failed: the host's line naming the cause
  bool same = false;  // --same: the same paths (or objects) are listed too
  // --attribute: the csv's columns of them, as a result's csv has them, in the order asked.
  std::vector<std::string> attributes;
  // What the comparison is (cli/output/about.h), each side named by its source and, for a
  // filter: side, its filter; written after "rc_hex", and as the tree's first line.
  boost::json::value about;
};

// The formats that compare writes.
bool IsCompareFormat(std::string_view name);

// `toTerminal`: `out` is a terminal, where csv shows control characters escaped.
void WriteComparison(const CompareDocument& doc, std::string_view format, OutputSink& out,
                     const FormatLimits& limits = {}, bool toTerminal = false);

}  // namespace advfilter_cli::compare
