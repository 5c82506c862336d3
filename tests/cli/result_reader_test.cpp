// The reader of compare's sides fed in pieces split anywhere, the documents it refuses (an rc
// that is not a result code, a member given twice), and the pool that numbers what it reads,
// attributes included.
#include "cli/compare/result_reader.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "cli/compare/identifier_pool.h"

namespace {

namespace json = boost::json;
using advfilter_cli::compare::AttributeNumbers;
using advfilter_cli::compare::AttributeText;
using advfilter_cli::compare::AttributeView;
using advfilter_cli::compare::ElementText;
using advfilter_cli::compare::IdentifierPool;
using advfilter_cli::compare::ResultHeader;
using advfilter_cli::compare::ResultReader;

// A path as the reader gave it: "physicalid|type|name" per element, then ";name=value" per
// attribute in the document's order, "null" for the null one.
using TextPath = std::vector<std::string>;

// Gathers elements into the current path until EndPath closes it. A path without elements still
// ends, and so is kept as an empty list.
struct Paths final : advfilter_cli::compare::PathSink {
  std::vector<TextPath> paths;
  TextPath path;
  void Element(const ElementText& e) override {
    std::string text = e.null ? "null" : e.physicalId + "|" + e.type + "|" + e.name;
    // This runs for a null element too, so attributes reported with one would show as
    // "null;name=value" and fail the comparison. In kDocument a null directly follows an element
    // with three attributes, which would expose any carried over.
    for (const AttributeText& a : e.attributes) text += ";" + a.name + "=" + a.value;
    path.push_back(text);
  }
  void EndPath() override {
    paths.push_back(path);
    // The next path must start empty, or it would repeat the elements of this one.
    path.clear();
  }
};

// Feeds the pieces in order to one reader and finishes it once, after the last. The paths gathered
// so far are returned even when ok is false, so a caller has to look at ok first.
std::vector<TextPath> Read(const std::vector<std::string>& pieces, ResultHeader& header,
                           std::string& why, bool& ok) {
  Paths sink;
  ResultReader reader(sink, header);
  for (const std::string& piece : pieces) reader.Write(piece.data(), piece.size());
  ok = reader.Finish(why);
  return sink.paths;
}

// The paths of a result document's text as boost::json reads it whole.
std::vector<TextPath> Expected(const json::array& paths) {
  // An independent reading to compare with: the members are looked up by key, so an identifier
  // that gives its name before its type yields the same text. An element lacking one of the three
  // members would throw here, so this suits only documents that have them all.
  std::vector<TextPath> out;
  for (const json::value& path : paths) {
    TextPath& p = out.emplace_back();
    for (const json::value& id : path.as_array()) {
      if (id.is_null()) {
        p.emplace_back("null");
        continue;
      }
      std::string text = std::string(id.at("physicalid").as_string()) + "|" +
                         std::string(id.at("type").as_string()) + "|" +
                         std::string(id.at("name").as_string());
      // An absent attributes member and an empty object give the same text, so this comparison
      // does not tell them apart.
      if (const json::value* attributes = id.as_object().if_contains("attributes")) {
        for (const auto& a : attributes->as_object()) {
          // boost::json iterates an object in the order of its text, so the reader has to report
          // attributes in that order too, not sorted.
          text += ";" + std::string(a.key()) + "=" + std::string(a.value().as_string());
        }
      }
      p.push_back(text);
    }
  }
  return out;
}

// Texts that cross pieces: escapes, a character of three bytes, a surrogate pair, long names.
const std::string kDocument =
    R"({"rc": 0, "rc_hex": "0x00000000",
  "roots": [{"physicalid": "B", "type": "Assembly", "name": "E-Bike"}],
  "paths": [
    [{"physicalid": "B", "type": "Assembly", "name": "E-Bike"},
     {"physicalid": "W1", "type": "VPMInstance", "name": "Wheel \"1\"\\\n\u20ac"},
     {"physicalid": "WA", "name": "Wheel Assembly \ud83d\udeb2", "type": "Assembly",
      "extra": {"physicalid": "not this one", "list": [1, "x"]},
      "attributes": {"mass": "1.2 kg", "colour \u00e9": "red \"dark\"", "empty": ""}},
     null],
    [{"physicalid": "B", "type": "Assembly", "name": "E-Bike", "attributes": {}}]
  ],
  "errors": [], "exchanges": [{"method": "GET", "paths": [["no"]]}]}
)";

// Each text is cut in two at every position, then fed byte by byte, and must give the same paths
// each time. The document also holds decoys: a physicalid inside "extra" and a paths member inside
// an exchange, neither of which may reach the sink.
TEST(ResultReader, TakesTheDocumentInPiecesSplitAnywhere) {
  const json::value whole = json::parse(kDocument);
  const std::vector<TextPath> expected = Expected(whole.at("paths").as_array());
  ASSERT_EQ(expected.size(), 2u);
  // The jsonl of the same result: the counts first, then a line per path with its occurrence.
  std::string lines = R"({"rc":0,"rc_hex":"0x00000000","roots":1,"paths":2,"errors":0})"
                      "\n"
                      R"({"roots":{"physicalid":"B","type":"Assembly","name":"E-Bike"}})"
                      "\n";
  for (const json::value& path : whole.at("paths").as_array()) {
    lines +=
        R"({"paths":)" + json::serialize(path) + R"(,"occurrence":"x","occurrence_id":"y"})" + "\n";
  }
  lines += R"({"exchanges":{"method":"GET"}})"
           "\n";
  for (const std::string& text : {kDocument, lines}) {
    // Both ends are included: at 0 the first piece is empty, at text.size() the second is, and an
    // empty piece must change nothing.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      ResultHeader header;
      std::string why;
      bool ok = false;
      const std::vector<TextPath> paths =
          Read({text.substr(0, cut), text.substr(cut)}, header, why, ok);
      ASSERT_TRUE(ok) << why << " (cut at " << cut << ")";
      ASSERT_EQ(paths, expected) << "cut at " << cut;
      EXPECT_EQ(header.rc, 0);
    }
    std::vector<std::string> bytes;
    // With pieces of one byte, whatever the reader is in the middle of has to survive many calls
    // of Write, not just one.
    for (const char c : text) bytes.emplace_back(1, c);
    ResultHeader header;
    std::string why;
    bool ok = false;
    EXPECT_EQ(Read(bytes, header, why, ok), expected);
    EXPECT_TRUE(ok) << why;
  }
}

// The refused texts come first, each with the start of its reason, then texts that must be
// accepted with their rc.
TEST(ResultReader, SaysWhyATextIsNotAResultWithPaths) {
  struct Case {
    std::string text;
    const char* why;
  };
  // Paths are counted from 1, empty ones included: in [[],[{"physicalid":7}]] the fault is in path
  // 2. Some rc values are picked to catch a careless conversion: -4294967296 has 32 low bits of
  // zero, so cut to 32 bits it would be 0 and agree with its rc_hex; 2147483648 is one past the
  // largest signed value; 18446744073709551616 is 2 to the 64th, too large even for an unsigned
  // 64-bit integer.
  const Case cases[] = {
      {"", "is empty"},
      {"  \n", "is empty"},
      {"{\"rc\":0,\"paths\":[", "is not JSON: "},
      {"{\"rc\":0,,}", "is not JSON: "},
      {"[1,2]", "is not a result document of advfilter execute --paths"},
      {"{\"filters\":[]}", "is not a result document of advfilter execute --paths"},
      {"{\"rc\":\"0\",\"paths\":[]}", "is not a result document of advfilter execute --paths"},
      {"{\"paths\":[]}", "is not a result document of advfilter execute --paths"},
      {"{\"rc\":0,\"roots\":[],\"objects\":[]}",
       "holds a result without paths: run execute with --paths"},
      {R"({"rc":0,"roots":1,"paths":12,"occurrences":18,"errors":0})",
       "holds the number of its paths but not the paths (a --format count document?)"},
      {"{\"rc\":0,\"paths\":2}\n{\"paths\":[]}\n",
       "is cut short: its first line announces 2 paths, 1 follow"},
      {"{\"rc\":0,\"paths\":1}\n{\"paths\":3}\n", "holds a paths line that is not a list (path 1)"},
      {"{\"rc\":0,\"paths\":[{\"physicalid\":\"A\"}]}", "holds a path that is not a list (path 1)"},
      {"{\"rc\":0,\"paths\":[[\"A\"]]}",
       "holds a path whose element is not an identifier (path 1)"},
      {"{\"rc\":0,\"paths\":[[],[{\"physicalid\":7}]]}",
       "holds an identifier whose members are not texts (path 2)"},
      {"{\"rc\":0,\"paths\":[]}\n{\"rc\":0,\"paths\":[]}", "holds more than one JSON document"},
      // The rc read exactly: a signed 32-bit integer, and the code its rc_hex says.
      {R"({"rc":-4294967296,"rc_hex":"0x00000000","paths":[]})",
       "is not a result document: its rc -4294967296 is not a 32-bit result code"},
      {R"({"rc":2147483648,"paths":[]})",
       "is not a result document: its rc 2147483648 is not a 32-bit result code"},
      {R"({"rc":18446744073709551616,"paths":[]})",
       "is not a result document: its rc 18446744073709551616 is not a 32-bit result code"},
      {R"({"rc":0.0,"paths":[]})", "is not a result document: its rc 0.0 is not a 32-bit"},
      {R"({"rc":1e0,"paths":[]})", "is not a result document: its rc 1e0 is not a 32-bit"},
      {R"({"rc":-1,"rc_hex":"0x00000001","paths":[]})",
       "is not a result document: its rc -1 disagrees with its rc_hex \"0x00000001\""},
      {R"({"rc":0,"rc_hex":"0x0","paths":[]})",
       "is not a result document: its rc 0 disagrees with its rc_hex \"0x0\""},
      {R"({"rc":0,"rc_hex":0,"paths":[]})",
       "is not a result document of advfilter execute --paths"},
      {"{\"rc\":5,\"rc_hex\":\"0x00000000\",\"paths\":0}\n",
       "is not a result document: its rc 5 disagrees with its rc_hex \"0x00000000\""},
      // A member read given twice is refused, whichever value would have been taken.
      {R"({"rc":0,"paths":[[]],"paths":[[]]})", "holds the member \"paths\" twice"},
      {R"({"rc":0,"rc":-1,"paths":[]})", "holds the member \"rc\" twice"},
      {R"({"rc":0,"rc_hex":"0x00000000","rc_hex":"0x00000000","paths":[]})",
       "holds the member \"rc_hex\" twice"},
      {"{\"rc\":0,\"paths\":1}\n{\"paths\":[],\"paths\":[]}\n", "holds the member \"paths\" twice"},
      {R"({"rc":0,"paths":[[{"physicalid":"A","type":"T","physicalid":"B"}]]})",
       "holds an identifier with \"physicalid\" twice (path 1)"},
      {R"({"rc":0,"paths":[[null],[{"name":"A","attributes":{},"attributes":{}}]]})",
       "holds an identifier with \"attributes\" twice (path 2)"},
      {R"({"rc":0,"paths":[[{"attributes":{"m":"1","n":"2","m":"3"}}]]})",
       "holds an identifier with the attribute \"m\" twice (path 1)"},
      // Attributes are an object of texts.
      {R"({"rc":0,"paths":[[{"physicalid":"A","attributes":{"m":1}}]]})",
       "holds an identifier whose attributes are not texts (path 1)"},
      {R"({"rc":0,"paths":[[{"physicalid":"A","attributes":{"m":{"v":"1"}}}]]})",
       "holds an identifier whose attributes are not texts (path 1)"},
      {R"({"rc":0,"paths":[[{"physicalid":"A","attributes":["m"]}]]})",
       "holds an identifier whose attributes are not an object (path 1)"},
      {R"({"rc":0,"paths":[[{"physicalid":"A","attributes":"m"}]]})",
       "holds an identifier whose attributes are not an object (path 1)"},
  };
  for (const Case& c : cases) {
    ResultHeader header;
    std::string why;
    // Starts as the opposite of what is expected, so the check below passes only if Finish's
    // answer was stored; the accepted texts below start from false for the same reason.
    bool ok = true;
    Read({c.text}, header, why, ok);
    EXPECT_FALSE(ok) << c.text;
    // A search that may match only at position 0 is a prefix test. The table can therefore stop
    // before the parser's own wording, as in "is not JSON: ".
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << "\n" << why;
  }
  // A failed run's document is one: its rc and its cause are the caller's to judge. Members the
  // reader does not read may be given twice, and an rc_hex may be in either case or absent.
  struct Taken {
    std::string text;
    int rc;
  };
  // rc_hex is the 32-bit two's complement of rc: 4294967296 - 2147467259 = 2147500037, which is
  // 0x80004005, and -1 is 0xffffffff. The last two entries are the ends of the signed range.
  const Taken taken[] = {
      {R"({"rc":-2147467259,"rc_hex":"0x80004005","paths":[],"errors":[],"cause":"no server URL"})",
       -2147467259},
      {R"({"rc":-1,"rc_hex":"0xffffffff","paths":[],"errors":[],"errors":[]})", -1},
      {R"({"rc":2147483647,"paths":[]})", 2147483647},
      {R"({"rc":-2147483648,"rc_hex":"0x80000000","paths":[]})", -2147483647 - 1},
  };
  for (const Taken& t : taken) {
    ResultHeader header;
    std::string why;
    bool ok = false;
    Read({t.text}, header, why, ok);
    EXPECT_TRUE(ok) << t.text << "\n" << why;
    EXPECT_EQ(header.rc, t.rc) << t.text;
  }
  ResultHeader header;
  std::string why;
  bool ok = false;
  // The failed run's document is read once more, outside the loop, to check that its cause reaches
  // the header as well.
  Read({taken[0].text}, header, why, ok);
  EXPECT_EQ(header.cause, "no server URL");
}

// The pool numbers an identifier by all it holds: the same attributes in another order are the
// same element, another value or none another one; its attributes come back ordered by name.
TEST(IdentifierPool, NumbersAttributesWithTheirIdentifier) {
  IdentifierPool pool;
  const std::vector<AttributeView> massColour = {{"mass", "1.2"}, {"colour", "red"}};
  const std::vector<AttributeView> colourMass = {{"colour", "red"}, {"mass", "1.2"}};
  const std::vector<AttributeView> heavier = {{"colour", "red"}, {"mass", "1.3"}};
  // The same names and the same values as massColour but paired the other way round. A pool that
  // compared names and values without their pairing would take the two for one element.
  const std::vector<AttributeView> swapped = {{"colour", "1.2"}, {"mass", "red"}};
  const std::uint32_t a = pool.Intern("P", "Part", "Rim", massColour);
  EXPECT_EQ(pool.Intern("P", "Part", "Rim", colourMass), a);
  // Interned without attributes, this must get a number of its own, although the three texts equal
  // those of a.
  const std::uint32_t plain = pool.Intern("P", "Part", "Rim");
  const std::uint32_t other = pool.Intern("P", "Part", "Rim", heavier);
  const std::uint32_t crossed = pool.Intern("P", "Part", "Rim", swapped);
  EXPECT_NE(plain, a);
  EXPECT_NE(other, a);
  EXPECT_NE(crossed, a);
  EXPECT_NE(crossed, other);
  // Equal attributes do not make equal elements: only the physical id differs here.
  EXPECT_EQ(pool.Intern("Q", "Part", "Rim", massColour) == a, false);
  // Two numbers, but the same physical id behind both: the attributes alone set them apart.
  EXPECT_EQ(pool.At(a).physicalId, pool.At(plain).physicalId);
  EXPECT_TRUE(pool.Attributes(plain).empty());
  // The null identifier's number can be asked for its attributes like any other, and has none.
  EXPECT_TRUE(pool.Attributes(IdentifierPool::kNull).empty());
  std::vector<std::string> listed;
  // The element was first interned with mass before colour, so getting colour first shows that the
  // pool orders them itself.
  for (const AttributeNumbers& n : pool.Attributes(a)) {
    listed.push_back(std::string(pool.Text(n.name)) + "=" + std::string(pool.Text(n.value)));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"colour=red", "mass=1.2"}));
  // One name is one number, whichever element holds it.
  EXPECT_EQ(pool.Attributes(a)[1].name, pool.Attributes(other)[1].name);
  // Ordered by name, index 1 is mass in both elements: the name's number is shared, while the
  // values 1.2 and 1.3 have different ones.
  EXPECT_NE(pool.Attributes(a)[1].value, pool.Attributes(other)[1].value);
}

}  // namespace
