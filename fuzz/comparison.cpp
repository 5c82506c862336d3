// Two sides of `advfilter compare` made of any bytes (a small alphabet of identifiers, so that
// occurrences repeat, move and change): the comparison is the same whichever side is read
// first, each side's paths are all accounted for (only on it, changed, moved or the same), and
// every format writes it, the document listing what the counts say.
//
// Bytes: 0xFF ends a path, 0xFE goes on with the other side; any other byte is an element: its
// low 3 bits an identifier, bit 3 an instance rather than a reference, bits 4-5 one of four
// names, bit 6 an attribute, bit 7 the null element.

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "cli/compare/compare_formats.h"
#include "cli/compare/comparison.h"
#include "fuzz/fuzz_target.h"

namespace {

namespace compare = advfilter_cli::compare;
using compare::Comparison;
using compare::ComparisonBuilder;
using Side = ComparisonBuilder::Side;

using Path = std::vector<std::uint8_t>;

void Add(ComparisonBuilder& b, Side side, const std::vector<Path>& paths) {
  b.BeginSide(side);
  std::vector<std::uint32_t> elements;
  for (const Path& path : paths) {
    elements.clear();
    for (const std::uint8_t e : path) {
      if (e & 0x80) {
        elements.push_back(compare::IdentifierPool::kNull);
        continue;
      }
      const bool instance = (e & 0x08) != 0;
      const std::string id = (instance ? "I" : "R") + std::to_string(e & 0x07);
      const std::string name = id + "." + std::to_string((e >> 4) & 0x03);
      const compare::AttributeView attribute{"material", (e & 0x40) ? "Alu" : "Steel"};
      elements.push_back(b.Pool().Intern(id, instance ? "VPMInstance" : "Part", name,
                                         std::span<const compare::AttributeView>(&attribute, 1)));
    }
    b.AddPath(elements.data(), elements.size());
  }
  b.EndSide(0);
}

std::unique_ptr<Comparison> Compare(const std::vector<Path> (&sides)[2], Side first,
                                    bool byObject) {
  compare::CompareOptions options;
  options.byObject = byObject;
  ComparisonBuilder b("L", "R", options);
  const Side second = first == Side::kLeft ? Side::kRight : Side::kLeft;
  Add(b, first, sides[first == Side::kLeft ? 0 : 1]);
  Add(b, second, sides[second == Side::kLeft ? 0 : 1]);
  return b.Finish();
}

std::string Write(const Comparison& c, const char* format, bool same) {
  std::string text;
  advfilter_cli::OutputSink out(text);
  compare::CompareDocument doc;
  doc.comparison = &c;
  doc.same = same;
  compare::WriteComparison(doc, format, out);
  out.Flush();
  return text;
}

std::size_t Lines(const std::string& text) {
  std::size_t n = 0;
  for (const char ch : text) n += ch == '\n';
  return n;
}

}  // namespace

ADVFILTER_FUZZ_TARGET(comparison) {
  std::vector<Path> sides[2];
  int side = 0;
  Path path;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF || data[i] == 0xFE) {
      sides[side].push_back(path);
      path.clear();
      if (data[i] == 0xFE) side = 1 - side;
      continue;
    }
    path.push_back(data[i]);
  }
  if (!path.empty()) sides[side].push_back(path);

  using advfilter_cli::Mark;
  for (const bool byObject : {false, true}) {
    const std::unique_ptr<Comparison> c = Compare(sides, Side::kLeft, byObject);
    const std::unique_ptr<Comparison> other = Compare(sides, Side::kRight, byObject);
    for (const Mark mark :
         {Mark::kSame, Mark::kOnlyLeft, Mark::kOnlyRight, Mark::kChanged, Mark::kMoved}) {
      ADVFILTER_FUZZ_CHECK(c->Count(mark) == other->Count(mark));
    }
    ADVFILTER_FUZZ_CHECK(c->MovedPaths() == other->MovedPaths());
    ADVFILTER_FUZZ_CHECK(c->Left().paths == sides[0].size());
    ADVFILTER_FUZZ_CHECK(c->Right().paths == sides[1].size());
    if (!byObject) {
      // Every path of each side in one list, a move's pairs once each.
      const std::size_t common = c->Count(Mark::kSame) + c->Count(Mark::kChanged) + c->MovedPaths();
      ADVFILTER_FUZZ_CHECK(c->Count(Mark::kOnlyLeft) + common == sides[0].size());
      ADVFILTER_FUZZ_CHECK(c->Count(Mark::kOnlyRight) + common == sides[1].size());
      ADVFILTER_FUZZ_CHECK((c->MovedPaths() == 0) == (c->Count(Mark::kMoved) == 0));
      ADVFILTER_FUZZ_CHECK(c->Entries().size() ==
                           common + c->Count(Mark::kOnlyLeft) + c->Count(Mark::kOnlyRight));
    }
    ADVFILTER_FUZZ_CHECK(c->Differ() == (c->Count(Mark::kOnlyLeft) + c->Count(Mark::kOnlyRight) +
                                             c->Count(Mark::kChanged) + c->Count(Mark::kMoved) >
                                         0));

    for (const bool same : {false, true}) {
      const boost::json::value doc = boost::json::parse(Write(*c, "compact", same));
      if (byObject) {
        ADVFILTER_FUZZ_CHECK(doc.at("objects").as_array().size() ==
                             c->Objects().size() - c->Count(Mark::kSame));
      } else {
        for (const Mark mark : advfilter_cli::kDifferenceMarks) {
          ADVFILTER_FUZZ_CHECK(doc.at(advfilter_cli::MarkList(mark)).as_array().size() ==
                               c->Count(mark));
        }
        if (same) {
          ADVFILTER_FUZZ_CHECK(doc.at("same_paths").as_array().size() == c->Count(Mark::kSame));
        }
        // csv: a row per path of the lists, two per changed path and per move.
        const std::size_t rows = c->Count(Mark::kOnlyLeft) + c->Count(Mark::kOnlyRight) +
                                 2 * c->Count(Mark::kChanged) + 2 * c->Count(Mark::kMoved) +
                                 (same ? c->Count(Mark::kSame) : 0);
        ADVFILTER_FUZZ_CHECK(Lines(Write(*c, "csv", same)) == 1 + rows);
        if (!same) Write(*c, "html", same);  // the page has every path either way
      }
      Write(*c, "tree", same);
      Write(*c, "jsonl", same);
      Write(*c, "count", same);
    }
  }
  return 0;
}
