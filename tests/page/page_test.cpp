// The page of --format html as written: self-contained, the result inside it as data (each
// identifier once, the occurrences as indices), hostile text unable to leave the data block,
// the marks of a comparison; and the commands that take the format.
#include "cli/page/result_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/output/occurrences.h"
#include "tests/support/child_process.h"

namespace {

namespace json = boost::json;
namespace page = advfilter_cli::page;
using advfilter_cli::OutputSink;
using advfilter_cli::ResultDocument;

VakPLMID Id(const char* id, const char* type, std::string name) {
  return VakPLMID::FromPhysicalId(id, type, std::move(name));
}
VakListValVakPLMID Path(std::initializer_list<VakPLMID> ids) {
  VakListValVakPLMID path;
  for (const VakPLMID& id : ids) path.Append(id);
  return path;
}

const VakPLMID kBike = Id("B", "Assembly", "E-Bike");
const VakPLMID kWheel1 = Id("W1", "VPMInstance", "Wheel.1");
const VakPLMID kWheel2 = Id("W2", "VPMInstance", "Wheel.2");
const VakPLMID kWheel = Id("WA", "Assembly", "Wheel Assembly");
const VakPLMID kRim1 = Id("R1", "VPMInstance", "Rim.1");
const VakPLMID kRim = Id("RIM", "Part", "Rim");
const VakPLMID kTyre1 = Id("T1", "VPMInstance", "Tyre.1");
const VakPLMID kTyre = Id("TYRE", "Part", "Tyre");

// The wheel assembly used twice, a rim and a tyre in it: four paths, two of each part.
VakPathsArray WheelPaths() {
  VakPathsArray paths;
  for (const VakPLMID& wheel : {kWheel1, kWheel2}) {
    paths.Append(Path({kBike, wheel, kWheel, kRim1, kRim}));
    paths.Append(Path({kBike, wheel, kWheel, kTyre1, kTyre}));
  }
  return paths;
}

std::string PageOf(const ResultDocument& doc) {
  std::string text;
  OutputSink sink(text);
  page::WriteResultPage(doc, sink);
  sink.Flush();
  return text;
}

// The page's data blocks: the parts (class "part") and the last one (id "data").
std::vector<std::string> DataBlocks(const std::string& html) {
  std::vector<std::string> blocks;
  for (const std::string open : {"<script type=\"application/json\" class=\"part\"",
                                 "<script type=\"application/json\" id=\"data\""}) {
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
      const std::size_t from = html.find('>', at) + 1;
      blocks.push_back(html.substr(from, html.find("</script>", from) - from));
    }
  }
  return blocks;
}

// The data read back as page.js reads it: per entry its identifier, name, type and key; per
// node its parent, object, instance (-1 for none), the paths that end there and their marks.
struct PageData {
  json::object header;
  std::vector<std::string> ids, names, types, attrs;
  std::vector<std::int64_t> type, key, parent, object, instance, ends, marks, was, moved, roots;
};

std::vector<std::int64_t> Numbers(std::string_view digits) {
  static const std::string kDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  std::vector<std::int64_t> out;
  std::int64_t v = 0;
  for (const char c : digits) {
    const auto d = static_cast<std::int64_t>(kDigits.find(c));
    EXPECT_NE(d, static_cast<std::int64_t>(std::string::npos)) << c;
    if (d >= 32) {
      v = v * 32 + (d - 32);
    } else {
      out.push_back(v * 32 + d);
      v = 0;
    }
  }
  return out;
}
std::int64_t Unzig(std::int64_t z) { return z % 2 == 0 ? z / 2 : -(z + 1) / 2; }

PageData Data(const std::string& html) {
  PageData d;
  std::map<std::string, std::vector<std::int64_t>> numbers;
  std::map<std::string, std::vector<std::string>> texts;
  for (const std::string& block : DataBlocks(html)) {
    boost::system::error_code ec;
    const json::value v = json::parse(block, ec);
    EXPECT_FALSE(ec) << block.substr(0, 200);
    if (ec) continue;
    const json::object& o = v.as_object();
    if (!o.contains("c")) {
      d.header = o;
      continue;
    }
    const std::string c(o.at("c").as_string());
    if (o.at("v").is_string()) {
      const std::vector<std::int64_t> part = Numbers(o.at("v").as_string());
      EXPECT_EQ(static_cast<std::int64_t>(part.size()), o.at("n").as_int64()) << c;
      numbers[c].insert(numbers[c].end(), part.begin(), part.end());
    } else {
      for (const json::value& t : o.at("v").as_array()) texts[c].emplace_back(t.as_string());
    }
  }
  d.ids = texts["ids"];
  d.names = texts["names"];
  d.types = texts["types"];
  d.attrs = texts["attrs"];
  d.type = numbers["type"];
  std::int64_t keys = 0;
  for (const std::int64_t k : numbers["key"]) d.key.push_back(k == 0 ? keys++ : k - 1);
  for (std::size_t e = 0; e < numbers["base"].size(); ++e) {
    const std::int64_t base = numbers["base"][e];
    if (base > 0) d.names[e] = d.names[e - base] + d.names[e];
  }
  for (std::size_t x = 0; x < numbers["up"].size(); ++x) {
    const std::int64_t up = numbers["up"][x];
    d.parent.push_back(up == 0 ? -1 : static_cast<std::int64_t>(x) - up);
  }
  std::int64_t last = 0;
  for (const std::int64_t o : numbers["object"]) d.object.push_back(last += Unzig(o));
  last = 0;
  for (const std::int64_t i : numbers["instance"])
    d.instance.push_back(i == 0 ? -1 : (last += Unzig(i - 1)));
  d.ends.assign(d.parent.size(), 0);
  d.marks.assign(d.parent.size(), 0);
  last = 0;
  std::vector<std::int64_t> pathEnds;
  for (const std::int64_t e : numbers["end"]) {
    pathEnds.push_back(last += Unzig(e));
    ++d.ends.at(last);
  }
  for (std::size_t p = 0; p < numbers["mark"].size(); ++p)
    d.marks.at(pathEnds.at(p)) |= numbers["mark"][p];
  d.was = numbers["was"];
  d.moved = numbers["moved"];
  d.roots = numbers["roots"];
  EXPECT_EQ(static_cast<std::int64_t>(d.parent.size()), d.header.at("nodes").as_int64());
  EXPECT_EQ(static_cast<std::int64_t>(d.ids.size()), d.header.at("entries").as_int64());
  EXPECT_EQ(d.names.size(), d.ids.size());
  EXPECT_EQ(d.object.size(), d.parent.size());
  EXPECT_EQ(d.instance.size(), d.parent.size());
  return d;
}

// Nothing in the page asks the network: no URL of its own, no src or href, nothing a style
// loads; the policy of the page forbids any fetch.
TEST(Page, AsksNothingOfTheNetwork) {
  ResultDocument doc(0);
  const VakPathsArray paths = WheelPaths();
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array());
  doc.Put("exchanges",
          json::array{json::object{
              {"method", "GET"}, {"url", "http://127.0.0.1:8080/x"}, {"status", 200}}});
  const std::string html = PageOf(doc);
  std::string own = html;
  bool inData = false;
  for (const std::string& block : DataBlocks(html)) {
    inData = inData || block.find("http://127.0.0.1:8080/x") != std::string::npos;
    own.erase(own.find(block), block.size());
  }
  EXPECT_TRUE(inData);
  for (const char* outside : {"http:", "https:", "//", "@import", "url("}) {
    // "//" begins the script's comments; none may stand in an attribute or a style.
    if (std::string(outside) == "//") continue;
    EXPECT_EQ(own.find(outside), std::string::npos) << outside;
  }
  EXPECT_FALSE(std::regex_search(
      own, std::regex(R"(\s(src|href|action|srcset|poster)\s*=)", std::regex::icase)));
  EXPECT_NE(own.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
  // One script runs, the page's own; the data block is not a script.
  EXPECT_EQ(std::regex_search(own, std::regex("<script[^>]*\\ssrc", std::regex::icase)), false);
  EXPECT_EQ(page::PageScript().find("</script"), std::string::npos);
  EXPECT_EQ(page::PageStyle().find("</style"), std::string::npos);
  EXPECT_EQ(page::PageScript().find("innerHTML"), std::string::npos);
  EXPECT_EQ(page::PageScript().find("insertAdjacentHTML"), std::string::npos);
  EXPECT_EQ(page::PageScript().find("document.write"), std::string::npos);
}

// Each distinct identifier once, one node per occurrence (as count counts them), each path
// ending at a node; a parent before its children.
TEST(Page, HoldsEachIdentifierOnceAndTheOccurrencesAsIndices) {
  ResultDocument doc(0);
  VakListValVakPLMID roots;
  roots.Append(kBike);
  doc.PutIdentifiers("roots", roots);
  const VakPathsArray paths = WheelPaths();
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array());
  const PageData data = Data(PageOf(doc));
  EXPECT_EQ(data.header.at("command"), "execute");
  EXPECT_EQ(data.header.at("summary").at("paths"), 4);
  EXPECT_EQ(data.header.at("summary").at("rc_hex"), "0x00000000");
  const std::set<std::string> distinct(data.ids.begin(), data.ids.end());
  EXPECT_EQ(distinct.size(), data.ids.size());
  EXPECT_EQ(distinct, (std::set<std::string>{"B", "W1", "W2", "WA", "R1", "RIM", "T1", "TYRE"}));

  const std::vector<std::int64_t>& parent = data.parent;
  const std::vector<std::int64_t>& object = data.object;
  const std::vector<std::int64_t>& instance = data.instance;
  const std::vector<std::int64_t>& ends = data.ends;
  EXPECT_EQ(parent.size(), advfilter_cli::CountOccurrences(paths).occurrences);
  ASSERT_EQ(parent.size(), 7u);  // the bike, two wheels, a rim and a tyre in each
  std::int64_t ended = 0;
  for (std::size_t x = 0; x < parent.size(); ++x) {
    EXPECT_LT(parent[x], static_cast<std::int64_t>(x));
    ended += ends[x];
  }
  EXPECT_EQ(ended, 4);
  const auto nameOf = [&](std::int64_t e) { return e < 0 ? std::string("-") : data.names.at(e); };
  // Each rim: under its own wheel, held through Rim.1 (written as its reference's name and ".1").
  std::set<std::int64_t> rimParents;
  for (std::size_t x = 0; x < parent.size(); ++x) {
    if (nameOf(object[x]) == "Rim") {
      EXPECT_EQ(nameOf(instance[x]), "Rim.1");
      EXPECT_EQ(ends[x], 1);
      rimParents.insert(parent[x]);
    }
  }
  EXPECT_EQ(rimParents.size(), 2u);
  EXPECT_EQ(nameOf(object[0]), "E-Bike");
  EXPECT_EQ(instance[0], -1);
  EXPECT_EQ(parent[0], -1);
  ASSERT_EQ(data.roots.size(), 1u);
  EXPECT_EQ(data.roots[0], object[0]);
  EXPECT_FALSE(data.header.at("compared").as_bool());
  EXPECT_TRUE(data.marks.empty() || *std::max_element(data.marks.begin(), data.marks.end()) == 0);
}

// One node per distinct beginning of a path, whatever the order of the paths: each case's paths
// (a root, then per level an instance and its object, named "i.o") read back as the nodes the
// page holds, compared with every distinct beginning of them, and the paths that end at each.
TEST(Page, OneNodePerBeginningOfAPathInAnyOrder) {
  // Levels of a path as "I.O" pairs after the root; a repeat count "x*N" repeats a level.
  const auto levels = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string level; in >> level;) {
      const std::size_t star = level.find('*');
      const int times = star == std::string::npos ? 1 : std::stoi(level.substr(star + 1));
      for (int k = 0; k < times; ++k) out.push_back(level.substr(0, star));
    }
    return out;
  };
  std::vector<std::string> wide;
  for (int k = 0; k < 40; ++k) wide.push_back("w" + std::to_string(k) + ".W z.Z");
  wide.push_back("w3.W y.Y");   // back to a child of a wide level
  wide.push_back("w39.W z.Z");  // a path again
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"in order", {"a.A b.B", "a.A c.C", "d.D"}},
      {"back to a branch left", {"a.A b.B c.C", "a.A d.D", "a.A b.B e.E"}},
      {"a beginning of a path, then longer", {"a.A b.B c.C d.D", "a.A b.B", "a.A b.B c.C d.D e.E"}},
      {"the same path twice", {"a.A b.B", "a.A b.B"}},
      {"a run of one step, left in its middle", {"a.A*100", "a.A*50 b.B", "a.A*100 c.C", "a.A*20"}},
      {"a run, left in its middle, then after it", {"a.A*3 b.B", "a.A d.D", "a.A*3 b.B"}},
      {"a wide level", wide},
  };
  for (const auto& [name, texts] : cases) {
    const VakPLMID root = Id("ROOT", "Assembly", "Root");
    std::vector<std::vector<std::string>> steps;
    VakPathsArray paths;
    std::vector<VakPLMID> ids;  // kept alive while the page is written
    ids.reserve(100000);
    for (const std::string& text : texts) {
      steps.push_back(levels(text));
      VakListValVakPLMID path;
      path.Append(root);
      for (const std::string& level : steps.back()) {
        const std::string instance = level.substr(0, level.find('.'));
        const std::string object = level.substr(level.find('.') + 1);
        path.Append(Id(("I" + instance).c_str(), "VPMInstance", instance));
        path.Append(Id(("O" + object).c_str(), "Part", object));
      }
      paths.Append(path);
    }
    ResultDocument doc(0);
    doc.PutPaths("paths", paths);
    const PageData data = Data(PageOf(doc));
    // Each node as the names of its levels from the root.
    std::vector<std::string> keyOf(data.parent.size());
    std::map<std::string, std::int64_t> nodes;
    for (std::size_t x = 0; x < data.parent.size(); ++x) {
      ASSERT_LT(data.parent[x], static_cast<std::int64_t>(x)) << name;
      const std::string level = data.instance[x] < 0 ? data.names.at(data.object[x])
                                                     : data.names.at(data.instance[x]) + "." +
                                                           data.names.at(data.object[x]);
      keyOf[x] = (data.parent[x] < 0 ? "" : keyOf[data.parent[x]] + " ") + level;
      EXPECT_TRUE(nodes.emplace(keyOf[x], data.ends[x]).second)
          << name << ": " << keyOf[x] << " twice";
    }
    std::map<std::string, std::int64_t> expected;
    for (const std::vector<std::string>& path : steps) {
      std::string key = "Root";
      expected.emplace(key, 0);
      for (const std::string& level : path) expected.emplace(key += " " + level, 0);
      ++expected[key];
    }
    EXPECT_EQ(nodes, expected) << name;
  }
}

// Text from the server goes in as JSON that the HTML parser cannot read as markup: no '<' in
// the block at all, quotes and control characters escaped, invalid UTF-8 replaced; it reads
// back as it was.
TEST(Page, TextStaysInsideTheDataBlock) {
  const std::vector<std::string> hostile = {
      "</script><script>alert(1)</script>", "<!-- <script>", "quote \" and ' and \\",
      std::string("nul \0 bell \x07 esc \x1b[31m del \x7f", 26), "line\u2028sep <b>bold</b>"};
  std::vector<VakPLMID> ids;
  int n = 0;
  for (const std::string& name : hostile) {
    ids.push_back(Id(("ID" + std::to_string(n++)).c_str(), "</style>", name));
  }
  ids.push_back(Id("BAD", "Part", "bad \xff\xfe utf-8"));
  VakPathsArray paths;
  for (const VakPLMID& id : ids) paths.Append(Path({kBike, id}));
  ResultDocument doc(0);
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array{json::object{{"key", "K"}, {"message", "</script><b>x"}}});
  const std::string html = PageOf(doc);
  for (const std::string& block : DataBlocks(html)) {
    EXPECT_EQ(block.find('<'), std::string::npos) << block;
    EXPECT_EQ(block.find('\x1b'), std::string::npos);
    EXPECT_EQ(block.find('\0'), std::string::npos);
  }
  // The blocks end where the page put them: the page's own script follows the last.
  EXPECT_NE(html.find("}}</script>\n<script>"), std::string::npos);
  const PageData data = Data(html);
  const std::set<std::string> names(data.names.begin(), data.names.end());
  for (const std::string& name : hostile) EXPECT_TRUE(names.count(name)) << name;
  EXPECT_TRUE(names.count("bad \xef\xbf\xbd\xef\xbf\xbd utf-8"));
  EXPECT_EQ(data.header.at("summary").at("errors").at(0).at("message"), "</script><b>x");
  EXPECT_TRUE(data.types.size() >= 2);
}

// Without paths (execute without --paths, open): the identifiers of the list are the rows.
TEST(Page, ListWithoutPathsGivesOneRowEach) {
  ResultDocument doc(0);
  VakListValVakPLMID roots;
  roots.Append(kBike);
  doc.PutIdentifiers("roots", roots);
  doc.PutIdentifiers("opened", std::vector<VakPLMID>{kRim, kTyre, kRim});
  doc.Put("errors", json::array());
  const PageData data = Data(PageOf(doc));
  EXPECT_EQ(data.header.at("command"), "open");
  EXPECT_EQ(data.header.at("listed"), "opened");
  EXPECT_EQ(data.parent, (std::vector<std::int64_t>{-1, -1, -1}));
  EXPECT_EQ(data.object[0], data.object[2]);  // the rim once among the identifiers
  EXPECT_EQ(data.ids.size(), 3u);
  EXPECT_EQ(data.header.at("summary").at("opened"), 3);
}

// A comparison: each path's mark at the node where it ends, and for a changed one the left
// side's element where it differs from the right's.
TEST(Page, ComparisonKeepsTheMarksOfItsPaths) {
  const VakListValVakPLMID same = Path({kBike, kWheel1, kWheel, kRim1, kRim});
  const VakListValVakPLMID onlyLeft = Path({kBike, kWheel1, kWheel, kTyre1, kTyre});
  const VakListValVakPLMID onlyRight = Path({kBike, kWheel2, kWheel, kRim1, kRim});
  const VakListValVakPLMID changedLeft = Path({kBike, kWheel2, kWheel, kTyre1, kTyre});
  const VakListValVakPLMID changedRight =
      Path({kBike, kWheel2, kWheel, kTyre1, Id("TYRE", "Part", "Tyre 2")});
  const std::vector<page::ComparedPath> compared = {
      {nullptr, &same, page::Mark::kSame},
      {&onlyLeft, nullptr, page::Mark::kOnlyLeft},
      {nullptr, &onlyRight, page::Mark::kOnlyRight},
      {&changedLeft, &changedRight, page::Mark::kChanged},
  };
  ResultDocument summary(0);
  summary.Put("same", 1);
  summary.Put("left", json::object{{"source", "left.json"}, {"rc", 0}});
  std::string text;
  {
    OutputSink sink(text);
    page::WriteComparisonPage(summary, compared, sink);
    sink.Flush();
  }
  const PageData data = Data(text);
  EXPECT_EQ(data.header.at("command"), "compare");
  EXPECT_EQ(data.header.at("summary").at("left").at("source"), "left.json");
  const std::vector<std::int64_t>& marks = data.marks;
  const std::vector<std::int64_t>& ends = data.ends;
  const std::vector<std::int64_t>& object = data.object;
  const auto nameOf = [&](std::int64_t e) { return data.names.at(e); };
  std::multiset<std::pair<std::string, std::int64_t>> ended;
  for (std::size_t x = 0; x < marks.size(); ++x) {
    if (ends[x] > 0) {
      ended.insert({nameOf(object[x]), marks[x]});
    } else {
      EXPECT_EQ(marks[x], 0);
    }
  }
  EXPECT_EQ(ended, (std::multiset<std::pair<std::string, std::int64_t>>{
                       {"Rim", 1}, {"Tyre", 2}, {"Rim", 4}, {"Tyre 2", 8}}));
  // The changed path's end: the right's name in the tree, the left's beside it.
  ASSERT_EQ(data.was.size(), 3u);
  EXPECT_EQ(nameOf(object[data.was[0]]), "Tyre 2");
  EXPECT_EQ(nameOf(data.was[1] - 1), "Tyre");
  EXPECT_EQ(nameOf(data.was[2] - 1), "Tyre.1");
}

// --format html goes with the commands that return a filter's result.
TEST(Page, FormatGoesWithExecuteAndOpen) {
  using advfilter_test::RunChild;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"filters", "--root", "X"},
        std::vector<std::string>{"infos", "--filter-id", "X"},
        std::vector<std::string>{"precondition", "--filter-id", "X"}}) {
    std::vector<std::string> args{advfilter_test::AdvfilterPath(), "--url", "http://127.0.0.1:1",
                                  "--format", "html"};
    args.insert(args.end(), command.begin(), command.end());
    const advfilter_test::ChildResult r = RunChild(args, {}, {"ADVFILTER_URL"});
    EXPECT_EQ(r.exitCode, 2) << command[0] << ": " << r.err;
    EXPECT_NE(r.err.find("--format html goes with execute, open and compare"), std::string::npos)
        << command[0] << ": " << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The attributes that resolution gave each identifier go with its entry, as the text of a JSON
// object in the order asked ("{}" where it has none of them), hostile text included; the same
// identifier met with other attributes (the other side of a comparison) is an entry of its own.
TEST(Page, EachEntryCarriesItsAttributes) {
  const auto withAttributes = [](const char* id, const char* type, const char* name,
                                 std::vector<std::pair<const char*, const char*>> given) {
    VakPLMIDAttributes a;
    for (const auto& [n, v] : given) a.Add(n, v);
    return VakPLMID::FromPhysicalId(id, type, name, a);
  };
  const VakPLMID bike = withAttributes("B", "Assembly", "E-Bike", {});
  const VakPLMID rim1 = withAttributes("R1", "VPMInstance", "Rim.1", {{"material", "Chrome"}});
  const VakPLMID rim =
      withAttributes("RIM", "Part", "Rim", {{"material", "</script><b>Al"}, {"revision", "B"}});
  const VakPLMID rimC = withAttributes("RIM", "Part", "Rim", {{"material", "Carbon"}});
  VakPathsArray paths;
  paths.Append(Path({bike, rim1, rim}));
  paths.Append(Path({bike, rim1, rimC}));
  ResultDocument doc(0);
  doc.PutPaths("paths", paths);
  doc.Put("errors", json::array());
  const std::string html = PageOf(doc);
  EXPECT_EQ(html.find("<b>Al"), std::string::npos);
  const PageData d = Data(html);
  ASSERT_EQ(d.attrs.size(), d.ids.size());
  std::map<std::string, std::vector<json::value>> byId;
  for (std::size_t e = 0; e < d.ids.size(); ++e) byId[d.ids[e]].push_back(json::parse(d.attrs[e]));
  EXPECT_EQ(byId.at("B"), std::vector<json::value>{json::object()});
  EXPECT_EQ(byId.at("R1"), std::vector<json::value>{json::parse(R"({"material":"Chrome"})")});
  ASSERT_EQ(byId.at("RIM").size(), 2u);
  EXPECT_EQ(json::serialize(byId.at("RIM")[0]), R"({"material":"</script><b>Al","revision":"B"})");
  EXPECT_EQ(byId.at("RIM")[1], json::parse(R"({"material":"Carbon"})"));

  // Without attributes asked, no block of them at all.
  ResultDocument plain(0);
  const VakPathsArray wheels = WheelPaths();
  plain.PutPaths("paths", wheels);
  plain.Put("errors", json::array());
  EXPECT_TRUE(Data(PageOf(plain)).attrs.empty());
}

}  // namespace
