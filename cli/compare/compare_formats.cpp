// The dispatch of compare's formats: each is a writer of the comparison's stream of changes
// (cli/compare/formats/), run here with the part of the stream it wants.
#include "cli/compare/compare_formats.h"

#include "cli/compare/formats/change_writer.h"

namespace advfilter_cli::compare {

bool IsCompareFormat(std::string_view name) {
  return name == "json" || name == "compact" || name == "jsonl" || name == "count" ||
         name == "tree" || name == "csv" || name == "html";
}

void WriteComparison(const CompareDocument& doc, std::string_view format, OutputSink& out,
                     const FormatLimits& limits, bool toTerminal) {
  using namespace formats;
  const Comparison& c = *doc.comparison;
  if (format == "count") return WriteCount(doc, out);
  if (format == "tree") {
    // The same paths place the differences and tell what stands on both sides.
    return Run(c, *MakeTreeWriter(doc, out, limits), {!c.ByObject() || doc.same, false, true});
  }
  if (format == "csv") return Run(c, *MakeCsvWriter(doc, out, toTerminal), {doc.same});
  if (format == "jsonl") return Run(c, *MakeJsonLinesWriter(doc, out), {doc.same});
  if (format == "html") {
    // The page has every path (those of a move below it): it shows only the differences at the
    // reader's choice.
    return Run(c, *MakePageWriter(doc, out), {true, true, true});
  }
  Run(c, *MakeDocumentWriter(doc, out, format != "compact"), {doc.same});
}

}  // namespace advfilter_cli::compare
