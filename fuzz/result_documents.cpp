// A result document that `advfilter compare` reads as a side, fed with any bytes cut into
// pieces at the input's first byte: read in pieces it gives exactly what it gives read whole
// (taken or refused, the same paths with the same elements), and a refusal always says why.

#include <algorithm>
#include <string>
#include <vector>

#include "cli/compare/result_reader.h"
#include "fuzz/fuzz_target.h"

namespace {

using advfilter_cli::compare::AttributeText;
using advfilter_cli::compare::ElementText;
using advfilter_cli::compare::ResultHeader;

// Each path's elements flattened into one text, its attributes included.
struct Flattened final : advfilter_cli::compare::PathSink {
  std::vector<std::string> paths;
  std::string path;
  std::size_t size = 0;
  void Element(const ElementText& e) override {
    ++size;
    if (e.null) {
      path += "|~";
      return;
    }
    path += "|" + e.physicalId + "\x1f" + e.type + "\x1f" + e.name;
    for (const AttributeText& a : e.attributes) path += "\x1e" + a.name + "\x1d" + a.value;
  }
  void EndPath() override {
    paths.push_back(std::to_string(size) + path);
    path.clear();
    size = 0;
  }
};

struct Reading {
  bool taken = false;
  std::string why;
  ResultHeader header;
  Flattened read;
};

}  // namespace

ADVFILTER_FUZZ_TARGET(result_documents) {
  using advfilter_cli::compare::ResultReader;
  const std::string_view text = advfilter_fuzz::Text(data, size);
  const std::size_t piece = size == 0 ? 1 : static_cast<std::size_t>(data[0]) + 1;

  Reading whole;
  whole.taken = advfilter_cli::compare::ReadResultText(text, whole.read, whole.header, whole.why);

  Reading pieces;
  {
    ResultReader reader(pieces.read, pieces.header);
    bool going = true;
    for (std::size_t at = 0; going && at < text.size(); at += piece) {
      going = reader.Write(text.data() + at, std::min(piece, text.size() - at));
    }
    pieces.taken = reader.Finish(pieces.why) && going;
  }

  ADVFILTER_FUZZ_CHECK(whole.taken == pieces.taken);
  ADVFILTER_FUZZ_CHECK(whole.taken || !whole.why.empty());
  if (whole.taken) {
    ADVFILTER_FUZZ_CHECK(whole.read.paths == pieces.read.paths);
    ADVFILTER_FUZZ_CHECK(whole.header.rc == pieces.header.rc);
    ADVFILTER_FUZZ_CHECK(whole.header.cause == pieces.header.cause);
  }
  return 0;
}
