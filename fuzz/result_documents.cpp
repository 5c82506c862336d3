// A result document that `advfilter compare` reads as a side, fed with any bytes cut into
// pieces at the input's first byte: read in pieces it gives exactly what it gives read whole
// (taken or refused, the same paths with the same elements), and a refusal always says why.

#include <algorithm>
#include <string>
#include <vector>

#include "cli/compare/result_reader.h"
#include "fuzz/fuzz_target.h"

namespace {

using advfilter_cli::compare::ElementText;
using advfilter_cli::compare::ResultHeader;

struct Reading {
  bool taken = false;
  std::string why;
  ResultHeader header;
  std::vector<std::string> paths;  // each path's elements flattened into one text
};

std::string Flatten(const ElementText* path, std::size_t size) {
  std::string out = std::to_string(size);
  for (std::size_t i = 0; i < size; ++i) {
    const ElementText& e = path[i];
    out += e.null ? "|~" : "|" + e.physicalId + "\x1f" + e.type + "\x1f" + e.name;
  }
  return out;
}

}  // namespace

ADVFILTER_FUZZ_TARGET(result_documents) {
  using advfilter_cli::compare::ResultReader;
  const std::string_view text = advfilter_fuzz::Text(data, size);
  const std::size_t piece = size == 0 ? 1 : static_cast<std::size_t>(data[0]) + 1;

  Reading whole;
  whole.taken = advfilter_cli::compare::ReadResultText(
      text,
      [&whole](const ElementText* path, std::size_t n) { whole.paths.push_back(Flatten(path, n)); },
      whole.header, whole.why);

  Reading pieces;
  {
    ResultReader reader([&pieces](const ElementText* path,
                                  std::size_t n) { pieces.paths.push_back(Flatten(path, n)); },
                        pieces.header);
    bool going = true;
    for (std::size_t at = 0; going && at < text.size(); at += piece) {
      going = reader.Write(text.data() + at, std::min(piece, text.size() - at));
    }
    pieces.taken = reader.Finish(pieces.why) && going;
  }

  ADVFILTER_FUZZ_CHECK(whole.taken == pieces.taken);
  ADVFILTER_FUZZ_CHECK(whole.taken || !whole.why.empty());
  if (whole.taken) {
    ADVFILTER_FUZZ_CHECK(whole.paths == pieces.paths);
    ADVFILTER_FUZZ_CHECK(whole.header.rc == pieces.header.rc);
    ADVFILTER_FUZZ_CHECK(whole.header.cause == pieces.header.cause);
  }
  return 0;
}
