// The internals of compare's formats (cli/compare/compare_formats.h): a format is a small
// writer of the comparison's stream of changes; what several writers share; and the writers,
// one file each beside this header.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/compare/compare_formats.h"
#include "cli/output/json_writer.h"

namespace advfilter_cli::compare::formats {

namespace json = boost::json;
using Change = Comparison::Change;
using Entry = Comparison::Entry;
using Move = Comparison::Move;
using ObjectEntry = Comparison::ObjectEntry;
inline constexpr std::uint32_t kNone = Comparison::kNone;

// A format: the figures first, then each change of the stream, then what follows the lists.
class ChangeWriter {
 public:
  virtual ~ChangeWriter() = default;
  virtual void Begin() {}
  virtual void Write(const Change& change) = 0;
  virtual void End() {}
};

inline void Run(const Comparison& c, ChangeWriter& writer,
                const Comparison::StreamOptions& options) {
  writer.Begin();
  c.Stream(options, [&writer](const Change& change) { writer.Write(change); });
  writer.End();
}

// --- what the JSON formats share (change_writer.cpp) ------------------------------------------

void WriteElement(JsonWriter& w, const IdentifierPool& pool, std::uint32_t element);
// A path, or its first `length` elements.
void WritePath(JsonWriter& w, const IdentifierPool& pool, PathList::View path,
               std::size_t length = SIZE_MAX);
void WriteAbout(JsonWriter& w, const CompareDocument& doc);
void WriteSide(JsonWriter& w, const SideFigures& side);
// "rc" and "rc_hex", the first members of every document.
void WriteCodes(JsonWriter& w, const CompareDocument& doc);
// The codes, "about", then the figures of each side: how json, compact and count begin.
void WriteHead(JsonWriter& w, const CompareDocument& doc);
void WriteFields(JsonWriter& w, const Comparison& c, std::uint32_t fields);
PathList::View LeftPath(const Comparison& c, const Entry& e);
PathList::View RightPath(const Comparison& c, const Entry& e);
// The value of a change in its list: a path; {"left", "right", "fields"}; a move; an object.
void WriteChangeValue(JsonWriter& w, const Comparison& c, const Change& change);
// The lengths of the lists that the counts give: paths of each list, moves, or objects listed.
void WriteListCounts(JsonWriter& w, const Comparison& c);
void WriteCause(JsonWriter& w, const CompareDocument& doc);

// --- the writers ------------------------------------------------------------------------------

// json (`pretty`) and compact, and count (document.cpp).
std::unique_ptr<ChangeWriter> MakeDocumentWriter(const CompareDocument& doc, OutputSink& out,
                                                 bool pretty);
void WriteCount(const CompareDocument& doc, OutputSink& out);
// jsonl (json_lines.cpp).
std::unique_ptr<ChangeWriter> MakeJsonLinesWriter(const CompareDocument& doc, OutputSink& out);
// tree (tree.cpp).
std::unique_ptr<ChangeWriter> MakeTreeWriter(const CompareDocument& doc, OutputSink& out,
                                             const FormatLimits& limits);
// csv (csv.cpp).
std::unique_ptr<ChangeWriter> MakeCsvWriter(const CompareDocument& doc, OutputSink& out,
                                            bool toTerminal);
// html (page.cpp).
std::unique_ptr<ChangeWriter> MakePageWriter(const CompareDocument& doc, OutputSink& out);

}  // namespace advfilter_cli::compare::formats
