// The formats for people and tools on small results: occurrence paths (two instances of one
// reference) and paths of references alone, hostile names, and the limits of tree and dot.
#include "cli/output/formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output/occurrences.h"
#include "cli/pretty_json.h"
#include "platform/text/printable.h"
#include "platform/text/utf8.h"
#include "tests/support/child_process.h"

namespace {

namespace json = boost::json;
using advfilter_cli::FormatLimits;
using advfilter_cli::OutputSink;
using advfilter_cli::ResultDocument;

VakPLMID Id(const char* id, const char* type, std::string name) {
  return VakPLMID::FromPhysicalId(id, type, name);
}

const VakPLMID kBike = Id("B", "Assembly", "E-Bike");
const VakPLMID kWheel1 = Id("W1", "VPMInstance", "Wheel.1");
const VakPLMID kWheel2 = Id("W2", "VPMInstance", "Wheel.2");
const VakPLMID kWheel = Id("WA", "Assembly", "Wheel Assembly");
const VakPLMID kRim1 = Id("R1", "VPMInstance", "Rim.1");
const VakPLMID kRim = Id("RIM", "Part", "Rim");

VakListValVakPLMID Path(std::initializer_list<VakPLMID> ids) {
  VakListValVakPLMID path;
  for (const VakPLMID& id : ids) path.Append(id);
  return path;
}

// The wheel assembly used twice by the bike, the rim once in it: two occurrences of the rim.
VakPathsArray OccurrencePaths() {
  VakPathsArray paths;
  paths.Append(Path({kBike, kWheel1, kWheel, kRim1, kRim}));
  paths.Append(Path({kBike, kWheel2, kWheel, kRim1, kRim}));
  return paths;
}

// The same result from a server whose paths hold the references alone.
VakPathsArray ReferencePaths() {
  VakPathsArray paths;
  paths.Append(Path({kBike, kWheel, kRim}));
  paths.Append(Path({kBike, kWheel, kRim}));
  return paths;
}

std::string Format(const ResultDocument& doc, const char* format, FormatLimits limits = {},
                   bool toTerminal = false) {
  std::string text;
  OutputSink sink(text);
  advfilter_cli::WriteInFormat(doc, format, sink, limits, toTerminal);
  sink.Flush();
  return text;
}

std::string Format(const VakPathsArray& paths, const char* format, FormatLimits limits = {}) {
  ResultDocument doc(0);
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array());
  return Format(doc, format, limits);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tree without the counts that it begins with (TreeFormat.BeginsWithTheCounts).
std::string Drawn(const std::string& tree) {
  const std::size_t at = tree.find("paths (");
  return at == std::string::npos ? tree : tree.substr(at);
}

TEST(TreeFormat, BeginsWithTheCounts) {
  EXPECT_EQ(Format(OccurrencePaths(), "tree"),
            "counts: 2 paths, 5 occurrences, 3 distinct objects\n"
            "  level 0: 1 occurrence, 1 distinct object\n"
            "  level 1: 2 occurrences, 1 distinct object\n"
            "  level 2: 2 occurrences, 1 distinct object\n"
            "  type Assembly: 3 occurrences, 2 distinct objects\n"
            "  type Part: 2 occurrences, 1 distinct object\n"
            "paths (2), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly [Wheel.1] (Assembly)\n"
            "      Rim [Rim.1] (Part) *\n"
            "    Wheel Assembly [Wheel.2] (Assembly)\n"
            "      Rim [Rim.1] (Part) *\n");
}

TEST(TreeFormat, EachOccurrenceIsALineNamedByItsInstance) {
  EXPECT_EQ(Drawn(Format(OccurrencePaths(), "tree")),
            "paths (2), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly [Wheel.1] (Assembly)\n"
            "      Rim [Rim.1] (Part) *\n"
            "    Wheel Assembly [Wheel.2] (Assembly)\n"
            "      Rim [Rim.1] (Part) *\n");
  // Without instances the two paths are one line, as the server gave no way to part them.
  EXPECT_EQ(Drawn(Format(ReferencePaths(), "tree")),
            "paths (2), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly (Assembly)\n"
            "      Rim (Part) * (2 paths)\n");
}

// However deep a path goes, a line grows with its own texts: past the 30th level the indentation
// stays that of the 30th and the line says its level, so that the tree grows with the answer.
TEST(TreeFormat, DeepLevelsAreNumberedRatherThanIndented) {
  constexpr int kDepth = 3000;
  VakListValVakPLMID path;
  for (int i = 0; i <= kDepth; ++i) {
    path.Append(Id(("P" + std::to_string(i)).c_str(), "Part", "N" + std::to_string(i)));
  }
  VakPathsArray paths;
  paths.Append(path);
  const std::string whole = Format(paths, "tree");
  const std::string tree = Drawn(whole);
  const std::vector<std::string> lines = Lines(tree);
  ASSERT_EQ(lines.size(), kDepth + 2u);
  const std::string deepest(62, ' ');
  EXPECT_EQ(lines[1], "  N0 (Part)");
  EXPECT_EQ(lines[2], "    N1 (Part)");
  EXPECT_EQ(lines[31], deepest + "N30 (Part)");
  EXPECT_EQ(lines[32], deepest + "(level 31) N31 (Part)");
  EXPECT_EQ(lines.back(), deepest + "(level 3000) N3000 (Part) *");
  EXPECT_LT(tree.size(), 100u * kDepth);
  EXPECT_LT(whole.size(), 200u * kDepth);  // the counts at the top are a line a level

  // What --depth leaves out is said on a line of the level below, numbered the same way.
  const std::vector<std::string> cut = Lines(Drawn(Format(paths, "tree", {40, SIZE_MAX})));
  ASSERT_EQ(cut.size(), 43u);
  EXPECT_EQ(cut[41], deepest + "(level 40) N40 (Part)");
  EXPECT_EQ(cut[42], deepest + "(level 41) ... 1 path goes on below (--depth 40)");
}

TEST(CsvFormat, RowsOfTwoOccurrencesDiffer) {
  // A row per path: its end object, the instance above it, its depth, its occurrence (by names
  // and by identifiers) and the names on the path.
  const std::vector<std::string> rows = Lines(Format(OccurrencePaths(), "csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "list,path,step,physicalid,type,name,instance_physicalid,instance_name,depth,"
            "occurrence,occurrence_id,path_names\r");
  EXPECT_EQ(rows[1],
            "paths,1,,RIM,Part,Rim,R1,Rim.1,2,Wheel.1/Rim.1,B/W1/R1,E-Bike/Wheel Assembly/Rim\r");
  EXPECT_EQ(rows[2],
            "paths,2,,RIM,Part,Rim,R1,Rim.1,2,Wheel.2/Rim.1,B/W2/R1,E-Bike/Wheel Assembly/Rim\r");

  // --csv-levels: a row per level, each with its own step; the path's end with its whole
  // occurrence, as the row of the path.
  FormatLimits levels;
  levels.csvLevels = true;
  const std::vector<std::string> level = Lines(Format(OccurrencePaths(), "csv", levels));
  ASSERT_EQ(level.size(), 7u);
  EXPECT_EQ(level[0], rows[0]);
  EXPECT_EQ(level[1], "paths,1,1,B,Assembly,E-Bike,,,0,,B,E-Bike\r");
  EXPECT_EQ(level[2],
            "paths,1,2,WA,Assembly,Wheel Assembly,W1,Wheel.1,1,Wheel.1,W1,Wheel Assembly\r");
  EXPECT_EQ(level[3], "paths,1,3," + rows[1].substr(9));
  EXPECT_EQ(level[5],
            "paths,2,2,WA,Assembly,Wheel Assembly,W2,Wheel.2,1,Wheel.2,W2,Wheel Assembly\r");
  EXPECT_EQ(level[6], "paths,2,3," + rows[2].substr(9));

  // However deep the path, the rows grow with it, not with the square of its depth: a level's
  // row holds its step, and only the end row the whole occurrence.
  constexpr int kDepth = 2000;
  VakListValVakPLMID deep;
  for (int i = 0; i <= kDepth; ++i) {
    deep.Append(Id(("P" + std::to_string(i)).c_str(), "Part", "N" + std::to_string(i)));
  }
  VakPathsArray deepPaths;
  deepPaths.Append(deep);
  const std::vector<std::string> deepRows = Lines(Format(deepPaths, "csv", levels));
  ASSERT_EQ(deepRows.size(), kDepth + 2u);
  EXPECT_EQ(deepRows[1000], "paths,1,1000,P999,Part,N999,,,999,N999,P999,N999\r");
  std::size_t bytes = 0;
  for (std::size_t i = 1; i + 1 < deepRows.size(); ++i) bytes += deepRows[i].size();
  EXPECT_LT(bytes, 100u * kDepth);
  EXPECT_EQ(deepRows.back(), Lines(Format(deepPaths, "csv"))[1].replace(8, 0, "2001"));

  // Paths of references alone: each reference names its level.
  EXPECT_EQ(Lines(Format(ReferencePaths(), "csv"))[1],
            "paths,1,,RIM,Part,Rim,,,2,Wheel Assembly/Rim,B/WA/RIM,E-Bike/Wheel Assembly/Rim\r");
}

TEST(CountFormat, GivesOccurrencesAndDistinctObjects) {
  struct Case {
    VakPathsArray paths;
    const char* count;
  };
  const Case cases[] = {
      {OccurrencePaths(),
       R"({"rc":0,"rc_hex":"0x00000000","paths":2,"occurrences":5,"distinct_objects":3,)"
       R"("by_level":[{"level":0,"occurrences":1,"distinct_objects":1},)"
       R"({"level":1,"occurrences":2,"distinct_objects":1},)"
       R"({"level":2,"occurrences":2,"distinct_objects":1}],)"
       R"("by_type":{"Assembly":{"occurrences":3,"distinct_objects":2},)"
       R"("Part":{"occurrences":2,"distinct_objects":1}},"errors":0})"},
      {ReferencePaths(),
       R"({"rc":0,"rc_hex":"0x00000000","paths":2,"occurrences":3,"distinct_objects":3,)"
       R"("by_level":[{"level":0,"occurrences":1,"distinct_objects":1},)"
       R"({"level":1,"occurrences":1,"distinct_objects":1},)"
       R"({"level":2,"occurrences":1,"distinct_objects":1}],)"
       R"("by_type":{"Assembly":{"occurrences":2,"distinct_objects":2},)"
       R"("Part":{"occurrences":1,"distinct_objects":1}},"errors":0})"},
      {VakPathsArray(),
       R"({"rc":0,"rc_hex":"0x00000000","paths":0,"occurrences":0,"distinct_objects":0,)"
       R"("by_level":[],"by_type":{},"errors":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.paths, "count"), std::string(c.count) + "\n");
}

TEST(DotFormat, EachInstanceIsAnEdgeOfItsOwn) {
  const std::string dot = Format(OccurrencePaths(), "dot");
  EXPECT_NE(dot.find("  \"B\" -> \"WA\" [label=\"Wheel.1\"];\n"), std::string::npos) << dot;
  EXPECT_NE(dot.find("  \"B\" -> \"WA\" [label=\"Wheel.2\"];\n"), std::string::npos) << dot;
  EXPECT_NE(dot.find("  \"WA\" -> \"RIM\" [label=\"Rim.1\\n2 paths\"];\n"), std::string::npos)
      << dot;
  EXPECT_EQ(dot.find("W1\""), std::string::npos) << "an instance is no node";
}

// The tree and dot of a big result: what the limits leave out is said in the output.
TEST(Limits, TreeAndDotSayWhatTheyLeftOut) {
  const VakPathsArray paths = OccurrencePaths();
  EXPECT_EQ(Drawn(Format(paths, "tree", {1, SIZE_MAX})),
            "paths (2), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly [Wheel.1] (Assembly)\n"
            "      ... 1 path goes on below (--depth 1)\n"
            "    Wheel Assembly [Wheel.2] (Assembly)\n"
            "      ... 1 path goes on below (--depth 1)\n");
  EXPECT_EQ(Drawn(Format(paths, "tree", {SIZE_MAX, 3})),
            "paths (2), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly [Wheel.1] (Assembly)\n"
            "      Rim [Rim.1] (Part) *\n"
            "  ... 1 path not drawn in full (--max-nodes 3)\n");
  EXPECT_EQ(Drawn(Format(paths, "tree", {0, SIZE_MAX})),
            "paths (2), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    ... 2 paths go on below (--depth 0)\n");

  const std::string deep = Format(paths, "dot", {1, SIZE_MAX});
  EXPECT_NE(deep.find("label=\"1 object deeper than --depth 1 left out\""), std::string::npos)
      << deep;
  EXPECT_EQ(deep.find("\"RIM\""), std::string::npos) << deep;
  const std::string few = Format(paths, "dot", {SIZE_MAX, 1});
  EXPECT_NE(few.find("label=\"2 objects beyond --max-nodes 1 left out\""), std::string::npos)
      << few;

  // A list is cut at the node limit too.
  ResultDocument doc(0);
  doc.PutIdentifiers("objects", std::vector<VakPLMID>{kBike, kWheel, kRim});
  EXPECT_EQ(Format(doc, "tree", {SIZE_MAX, 2}),
            "objects (3):\n  E-Bike (Assembly)\n  Wheel Assembly (Assembly)\n"
            "  ... 1 more (--max-nodes 2)\n");
}

TEST(DotFormat, WithoutPathsDrawsTheRelationsOrSaysThatItNeedsThem) {
  ResultDocument doc(0);
  doc.PutIdentifiers("objects", std::vector<VakPLMID>{kBike, kWheel1, kWheel, kWheel2});
  const std::string alone = Format(doc, "dot");
  EXPECT_NE(alone.find("label=\"the result holds no paths: run with --paths to draw the "
                       "structure\""),
            std::string::npos)
      << alone;
  doc.PutStructure({{kBike, kWheel1, kWheel}, {kBike, kWheel2, kWheel}});
  const std::string drawn = Format(doc, "dot");
  EXPECT_EQ(drawn,
            "digraph advfilter {\n"
            "  rankdir=LR;\n"
            "  node [shape=box];\n"
            "  \"B\" [label=\"E-Bike\\nAssembly\"];\n"
            "  \"WA\" [label=\"Wheel Assembly\\nAssembly\"];\n"
            "  \"B\" -> \"WA\" [label=\"Wheel.1\"];\n"
            "  \"B\" -> \"WA\" [label=\"Wheel.2\"];\n"
            "}\n");
}

// Names that a hostile server or odd data can give.
const std::string kForged = "Rim\nadvfilter: forged line\x1b[2J\r";
const std::string kNul = std::string("nul\0byte", 8);
const std::string kLong(20000, 'x');
const std::string kQuotes = "\"quoted\" \\N \\\"";
const std::string kInvalid = "bad \xff\xfe utf-8 \xe2\x82";

ResultDocument HostileDocument(VakPathsArray& paths) {
  const VakPLMID top = Id("T", "Assembly", kForged);
  const std::vector<VakPLMID> below{
      Id("N", "Part", kNul),
      Id("L", "Part", kLong),
      Id("Q", "Part", kQuotes),
      Id("U", "Part", kInvalid),
      Id("\"odd id\\\x1b", "Part", "odd"),
      VakPLMID::FromPhysicalId(std::string(20000, 'P'), "Part", "long id"),
      Id("I", kLong.c_str(), "instance type")};
  for (const VakPLMID& each : below) {
    paths.Append(Path({top, Id("X", "VPMInstance", kNul + kForged), each}));
  }
  ResultDocument doc(0);
  doc.PutIdentifiers("roots", std::vector<VakPLMID>{top});
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array{json::object{{"key", "K\x1b"}, {"message", kForged}}});
  return doc;
}

// tree always (a drawing for people), csv when it goes to a terminal.
TEST(Printable, NoControlCharacterReachesATerminal) {
  VakPathsArray paths;
  const ResultDocument doc = HostileDocument(paths);
  for (const char* format : {"tree", "csv"}) {
    const std::string text = Format(doc, format, {}, /*toTerminal=*/true);
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 || c == '\n' || (c == '\r' && std::string_view(format) == "csv"))
          << format << " holds byte " << int{u};
    }
    for (const std::string& line : Lines(text)) {
      EXPECT_NE(line.rfind("advfilter:", 0), 0u) << format << ": a forged line: " << line;
    }
    EXPECT_NE(text.find("Rim\\nadvfilter: forged line\\x1b[2J\\r"), std::string::npos) << text;
    EXPECT_NE(text.find("bad \\xff\\xfe utf-8 \\xe2\\x82"), std::string::npos) << text;
  }
}

TEST(Printable, EscapesOneWay) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text, caf\xc3\xa9 \xe2\x82\xac", "plain text, caf\xc3\xa9 \xe2\x82\xac"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      {"\xc2\x9b"
       "31m \xe2\x80\xae"
       "evil \xe2\x80\xa8",
       "\\u009b31m \\u202eevil \\u2028"},
      {"\xff\xc3", "\\xff\\xc3"},
  };
  for (const Case& c : cases) EXPECT_EQ(vak_text::Printable(c.in), c.out) << c.in;
  EXPECT_EQ(vak_text::ValidUtf8("ok \xe2\x82\xac \xe2\x82"), "ok \xe2\x82\xac \xef\xbf\xbd");
}

TEST(CsvFormat, SpreadsheetFormulasAreNeutralised) {
  ResultDocument doc(0);
  doc.PutIdentifiers(
      "objects", std::vector<VakPLMID>{Id("=1+1", "+T", "=HYPERLINK(\"x\")"), Id("-2", "@A", "\tB"),
                                       Id("C", "D", "\rE"), Id("F", "G", "a=b")});
  const std::vector<std::string> rows = Lines(Format(doc, "csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], "objects,,1,'=1+1,'+T,\"'=HYPERLINK(\"\"x\"\")\",,,,,,\r");
  EXPECT_EQ(rows[2], "objects,,2,'-2,'@A,'\tB,,,,,,\r");
  EXPECT_EQ(rows[3], "objects,,3,C,D,\"'\rE\",,,,,,\r");
  EXPECT_EQ(rows[4], "objects,,4,F,G,a=b,,,,,,\r");
}

// csv is data: a cell leaves as it came, quoted as RFC 4180 says when it holds a comma, a
// quote, CR or LF (the formula guard aside); only on a terminal is it shown escaped.
TEST(CsvFormat, DataLeavesAsItCame) {
  struct Case {
    std::string name;
    std::string cell;  // elsewhere
    std::string onATerminal;
  };
  const Case cases[] = {
      {"Wh\r\neel\\", "\"Wh\r\neel\\\"", "Wh\\r\\neel\\\\"},
      {kQuotes, "\"\"\"quoted\"\" \\N \\\"\"\"", "\"\"\"quoted\"\" \\\\N \\\\\"\"\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {kNul + "\x1b[2J", kNul + "\x1b[2J", "nul\\x00byte\\x1b[2J"},
      {kInvalid, kInvalid, "bad \\xff\\xfe utf-8 \\xe2\\x82"},
      {"\rE", "\"'\rE\"", "'\\rE"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  const std::string header = std::string(advfilter_cli::kCsvHeader) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    ResultDocument doc(0);
    doc.PutIdentifiers("objects", std::vector<VakPLMID>{Id("P", "Part", c.name)});
    EXPECT_EQ(Format(doc, "csv"), header + "objects,,1,P,Part," + c.cell + ",,,,,,\r\n");
    EXPECT_EQ(Format(doc, "csv", {}, true),
              header + "objects,,1,P,Part," + c.onATerminal + ",,,,,,\r\n");
  }
}

TEST(CsvFormat, KeepsTheTextOutputs) {
  ResultDocument doc(0);
  doc.PutIdentifiers("roots", std::vector<VakPLMID>{kBike});
  doc.Put("title", json::string("Wheels, all"));
  doc.Put("description", json::string("=cmd"));
  doc.Put("errors", json::array());
  EXPECT_EQ(Format(doc, "csv"),
            "list,path,step,physicalid,type,name,instance_physicalid,instance_name,depth,"
            "occurrence,occurrence_id,path_names\r\n"
            "roots,,1,B,Assembly,E-Bike,,,,,,\r\n"
            "title,,1,,,\"Wheels, all\",,,,,,\r\n"
            "description,,1,,,'=cmd,,,,,,\r\n");
}

TEST(DotFormat, GraphvizReadsItWhateverTheNames) {
  VakPathsArray paths;
  const ResultDocument doc = HostileDocument(paths);
  const std::string dot = Format(doc, "dot");
  EXPECT_EQ(dot.find('\0'), std::string::npos);
  EXPECT_NE(dot.find(std::string(200, 'x') + "\xe2\x80\xa6"), std::string::npos)
      << "a long label is cut with an ellipsis";
  if (access("/usr/bin/dot", X_OK) != 0) GTEST_SKIP() << "Graphviz (scripts/setup) is missing";
  const advfilter_test::ChildResult svg =
      advfilter_test::RunChild({"/usr/bin/dot", "-Tsvg"}, {}, {}, dot);
  EXPECT_EQ(svg.exitCode, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  std::size_t nodes = 0;
  for (std::size_t at = svg.out.find("class=\"node\""); at != std::string::npos;
       at = svg.out.find("class=\"node\"", at + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, 8u) << "the top and each object below it";
}

// Paths that share a beginning with a path other than the one before them, a path that ends
// inside an earlier one, the same path twice apart, and instances that end a path or follow one
// another: one line per occurrence, in the order first met.
TEST(TreeFormat, PathsShareOccurrencesWhereverTheyCome) {
  const VakPLMID other = Id("X", "Part", "Other");
  VakPathsArray paths;
  paths.Append(Path({kBike, kWheel1, kWheel, kRim1, kRim}));
  paths.Append(Path({other}));
  paths.Append(Path({kBike, kWheel1, kWheel}));
  paths.Append(Path({kBike, kWheel2, kWheel, kRim1, kRim}));
  paths.Append(Path({kBike, kWheel1, kWheel, kRim1, kRim}));
  paths.Append(Path({kBike, kWheel1, kWheel2}));
  paths.Append(Path({kBike, kWheel1, kWheel2}));
  EXPECT_EQ(Drawn(Format(paths, "tree")),
            "paths (7), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly [Wheel.1] (Assembly) *\n"
            "      Rim [Rim.1] (Part) * (2 paths)\n"
            "    Wheel Assembly [Wheel.2] (Assembly)\n"
            "      Rim [Rim.1] (Part) *\n"
            "    Wheel.1 (VPMInstance)\n"
            "      Wheel.2 (VPMInstance) * (2 paths)\n"
            "  Other (Part) *\n");
  EXPECT_EQ(Format(paths, "count"),
            R"({"rc":0,"rc_hex":"0x00000000","paths":7,"occurrences":8,"distinct_objects":4,)"
            R"("by_level":[{"level":0,"occurrences":2,"distinct_objects":2},)"
            R"({"level":1,"occurrences":3,"distinct_objects":1},)"
            R"({"level":2,"occurrences":3,"distinct_objects":1}],)"
            R"("by_type":{"Assembly":{"occurrences":3,"distinct_objects":2},)"
            R"("Part":{"occurrences":3,"distinct_objects":2},)"
            R"("VPMInstance":{"occurrences":2,"distinct_objects":0}},"errors":0})"
            "\n");
  EXPECT_EQ(Drawn(Format(paths, "tree", {SIZE_MAX, 4})),
            "paths (7), * where a path ends:\n"
            "  E-Bike (Assembly)\n"
            "    Wheel Assembly [Wheel.1] (Assembly) *\n"
            "      Rim [Rim.1] (Part) * (2 paths)\n"
            "  Other (Part) *\n"
            "  ... 3 paths not drawn in full (--max-nodes 4)\n");
}

// Many paths over a few objects, drawn at random: count against every distinct beginning of a
// path's steps; json and compact, which are written in pieces on several threads, against the
// same document made in memory; jsonl's paths against the same.
TEST(LargeResults, CountsAndDocumentsInPieces) {
  std::vector<VakPLMID> pool;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    pool.push_back(Id(("P" + n).c_str(), i % 3 == 0 ? "VPMInstance" : "Part", "Name \"" + n));
  }
  std::mt19937 random(7);
  VakPathsArray paths;
  std::map<std::pair<std::size_t, std::string>, std::size_t> beginnings;  // (parent, step): node
  std::set<std::string> objects;
  for (int p = 0; p < 6000; ++p) {
    // One path far longer than a piece holds, so that a piece of one path is written too.
    const std::size_t length = p == 3000 ? 10000 : 1 + random() % 6;
    VakListValVakPLMID path;
    for (std::size_t k = 0; k < length; ++k) path.Append(pool[random() % 5 + (k == 0 ? 0 : 5)]);
    std::size_t at = 0;
    advfilter_cli::ForEachOccurrenceStep(path, [&](const VakPLMID& o, const VakPLMID* i) {
      const std::string step =
          std::string(o.PhysicalId()) + "/" + (i ? std::string(i->PhysicalId()) : "");
      at = beginnings.try_emplace({at, step}, beginnings.size() + 1).first->second;
      if (!advfilter_cli::IsInstance(o)) objects.insert(std::string(o.PhysicalId()));
    });
    paths.Append(path);
  }
  ResultDocument doc(0);
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array());

  const json::object count = json::parse(Format(doc, "count")).as_object();
  EXPECT_EQ(count.at("occurrences"), beginnings.size());
  EXPECT_EQ(count.at("distinct_objects"), objects.size());
  const json::object whole = doc.Json();
  EXPECT_EQ(Format(doc, "compact"), json::serialize(whole) + "\n");
  EXPECT_EQ(Format(doc, "json"), advfilter_cli::PrettyJson(whole) + "\n");
  const std::vector<std::string> lines = Lines(Format(doc, "jsonl"));
  ASSERT_EQ(lines.size(), 1 + paths.Size() + 0u);
  for (int p = 1; p <= paths.Size(); ++p) {
    ASSERT_EQ(json::parse(lines[p]).at("paths"), whole.at("paths").at(p - 1)) << p;
  }
}

TEST(JsonLinesFormat, OneValueALine) {
  VakPathsArray paths = OccurrencePaths();
  ResultDocument doc(0);
  doc.PutIdentifiers("roots", std::vector<VakPLMID>{kBike});
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array{json::object{{"key", "K"}}});
  vakhost::HttpExchange e;
  e.method = "POST";
  e.url = "http://h/x";
  doc.PutExchanges({e, e});
  const std::vector<std::string> lines = Lines(Format(doc, "jsonl"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0],
            R"({"rc":0,"rc_hex":"0x00000000","roots":1,"paths":2,"errors":1,"exchanges":2})");
  EXPECT_EQ(lines[1], R"({"roots":{"physicalid":"B","type":"Assembly","name":"E-Bike"}})");
  EXPECT_EQ(json::parse(lines[2]).at("paths").as_array().size(), 5u);
  EXPECT_EQ(json::parse(lines[3]).at("paths").at(1).at("name"), "Wheel.2");
  // Each path line holds its occurrence beside the path, by names and by identifiers.
  EXPECT_EQ(lines[2].substr(lines[2].find("]")),
            R"(],"occurrence":"Wheel.1/Rim.1","occurrence_id":"B/W1/R1"})");
  EXPECT_EQ(json::parse(lines[3]).at("occurrence"), "Wheel.2/Rim.1");
  EXPECT_EQ(lines[4], R"({"errors":{"key":"K"}})");
  EXPECT_EQ(json::parse(lines[5]).at("exchanges").at("method"), "POST");
  EXPECT_EQ(json::parse(lines[6]).at("exchanges").at("url"), "http://h/x");
}

}  // namespace
