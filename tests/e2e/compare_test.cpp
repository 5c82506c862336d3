// advfilter compare against advfilter serve on the sample, both child processes: the sample's two
// filters checked against the sets of occurrences computed here from their documents, a result
// against itself, a changed name and a changed reference, the sides that cannot be compared and
// a filter side that fails; and one comparison at 100k objects.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/sample.h"
#include "tests/e2e/edited_database.h"
#include "tests/e2e/served_sample.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;
namespace sample = refserver::sample;

// Passed to RunChild as its third argument. The tests compare standard error with exact text, and
// one run without --url must end in "no server URL", so neither variable may reach the child from
// the tester's own environment.
const std::vector<std::string> kQuiet = {"DEBUG_AdvFilter", "ADVFILTER_URL"};

// Splits at the newline only, so the carriage return that ends a csv row stays in the line; the
// header check in the first test expects it. A newline at the very end of the text adds no empty
// last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Binary mode keeps the bytes as the child wrote them. A file that cannot be opened gives an empty
// string rather than an error here; PathsOf then fails when it parses that string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The elements of a path are objects and the instances that link them; the type tells them apart.
// An element without a "type" member makes at() throw.
bool IsInstance(const json::value& id) { return id.at("type") == "VPMInstance"; }

// The occurrence of a path, as the test computes it: the root, then each instance.
std::string OccurrenceOf(const json::array& path) {
  // The path must not be empty, as front() is taken unchecked. For a rim the path is root,
  // Wheel.1, wheel, Rim.1, rim, and the key is the ids of the root, Wheel.1 and Rim.1 joined by
  // slashes. The ids of the wheel and the rim stay out, so an instance that now points to another
  // part keeps its key and shows up as changed, not as one path gone and another added.
  std::string key(path.front().at("physicalid").as_string());
  for (const json::value& id : path) {
    if (IsInstance(id)) key += "/" + std::string(id.at("physicalid").as_string());
  }
  return key;
}

// What the comparison of two results must say, computed from their documents.
struct Expected {
  // Whole paths, in the order of the document they come from. An entry of changed is an object
  // with the members "left" and "right"; same is only a number, as equal paths are not listed.
  json::array onlyLeft, onlyRight, changed;
  std::size_t same = 0;
};
// Indexes the right paths by occurrence, then walks the left ones: no partner is only left, an
// equal partner is same, an unequal one is changed. A second walk finds the right paths whose key
// the left never had. It knows nothing of moves: a re-parented instance would come out as one path
// in each of the two lists.
Expected Compare(const json::array& left, const json::array& right) {
  std::map<std::string, const json::array*> rightByKey;
  // The map holds pointers into the caller's array, which stays untouched until the function
  // returns. If two right paths had the same occurrence, the later one would replace the earlier.
  for (const json::value& p : right) rightByKey[OccurrenceOf(p.as_array())] = &p.as_array();
  std::set<std::string> leftKeys;
  Expected e;
  for (const json::value& p : left) {
    const std::string key = OccurrenceOf(p.as_array());
    leftKeys.insert(key);
    const auto other = rightByKey.find(key);
    if (other == rightByKey.end()) {
      // Pushed in the order of the left document; the lists are later compared as JSON arrays,
      // where order counts.
      e.onlyLeft.push_back(p);
    } else if (*other->second == p.as_array()) {
      // Equality is that of the whole JSON path, so one differing name or id anywhere along it,
      // not just at its end, makes the pair changed.
      ++e.same;
    } else {
      e.changed.push_back(json::object{{"left", p}, {"right", *other->second}});
    }
  }
  // Walks the document again rather than rightByKey, because the map would give the paths sorted
  // by key instead of in document order.
  for (const json::value& p : right) {
    if (leftKeys.count(OccurrenceOf(p.as_array())) == 0) e.onlyRight.push_back(p);
  }
  return e;
}

// Compares the full lists, contents and order, not just their sizes. The document's other members,
// such as "moved", "left" and "exchanges", are left to the callers.
void ExpectComparison(const json::value& doc, const Expected& e) {
  EXPECT_EQ(doc.at("rc"), 0);
  EXPECT_EQ(doc.at("only_left"), e.onlyLeft);
  EXPECT_EQ(doc.at("only_right"), e.onlyRight);
  EXPECT_EQ(doc.at("changed"), e.changed);
  EXPECT_EQ(doc.at("same"), e.same);
}

// One server and one folder serve all the tests of the suite, so that the sample is started once
// and each result document is written once. The tests only read from them; a test that needs
// edited data starts a ChangedSample of its own.
class CompareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    served_ = new ServedSample;
    folder_ = new TempDir;
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete served_;
  }
  // A fatal failure in SetUp makes googletest skip the test's body, so a server that did not start
  // gives this one message per test instead of a trail of failed child runs.
  void SetUp() override { ASSERT_GT(served_->Port(), 0) << "advfilter serve did not start"; }

  // Runs the program against the shared server. The program's path and --url go in front of the
  // subcommand, so callers pass only what follows. The list is taken by value, which lets a caller
  // reuse its own, and input becomes the child's standard input.
  static ChildResult Advfilter(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {AdvfilterPath(), "--url", served_->Url()});
    return RunChild(args, {}, kQuiet, input);
  }
  // The result document of the filter with its paths, written once into the folder in `format`.
  static const std::string& Written(const std::string& filter, const std::string& format) {
    // Lives as long as the process, so a document asked for by several tests is produced once. The
    // key, such as the filter's id followed by ".jsonl", is also the file's name in the folder.
    static std::map<std::string, std::string> files;
    // A reference into a std::map stays valid when other entries are added, so it can be returned.
    // An entry that is still empty means the document has not been written yet.
    std::string& file = files[filter + "." + format];
    if (file.empty()) {
      // Set before the run, so a run that fails is reported once and not repeated by the next
      // caller.
      file = folder_->File(filter + "." + format);
      const ChildResult r =
          Advfilter({"execute", "--filter-id", filter, "--paths", "--format", format, "-o", file});
      // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and do
      // not compile in a function that returns one.
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    return file;
  }
  // Always reads the json form, whatever format the test itself compares, so the expected values
  // come from one source. Each call parses the file again and returns its own copy.
  static json::array PathsOf(const std::string& filter) {
    return json::parse(ReadFile(Written(filter, "json"))).at("paths").as_array();
  }

  static ServedSample* served_;
  static TempDir* folder_;
};

ServedSample* CompareTest::served_ = nullptr;
TempDir* CompareTest::folder_ = nullptr;

// Computes the expected comparison once from the two saved documents, then demands it from each
// kind of side and each output format. Changes to the sample may change the counts without
// breaking the test, as long as the three guards below still hold.
TEST_F(CompareTest, TheSamplesTwoFiltersAsOccurrences) {
  const std::string all = sample::AllPartsFilterId();
  const std::string electrical = sample::ElectricalFilterId();
  const Expected expected = Compare(PathsOf(all), PathsOf(electrical));
  // Without these guards a sample whose two filters keep the same paths, or share none, would let
  // the later checks pass on empty lists.
  ASSERT_FALSE(expected.onlyLeft.empty());
  ASSERT_FALSE(expected.onlyRight.empty());  // the assemblies where electrical paths end
  ASSERT_GT(expected.same, 0u);

  // Each side a document (json or jsonl, or standard input) or the filter run now: the same
  // comparison.
  struct Case {
    // input is the text for standard input, used when a side is "-". exchanges is the expected
    // length of the document's "exchanges" list: a side read from a document adds none and each
    // filter run adds 5, which gives 0, 5 or 10.
    std::string left, right, input;
    std::size_t exchanges;
  };
  // The left side is the all-parts filter in every case, so expected and countAll fit them all.
  // Together the cases cover two documents, two filters, and a document on either side of a
  // filter, once through standard input.
  const Case cases[] = {
      {Written(all, "json"), Written(electrical, "json"), "", 0},
      {Written(all, "jsonl"), Written(electrical, "compact"), "", 0},
      {"filter:" + all, "filter:" + electrical, "", 10},
      {"filter:" + all, Written(electrical, "jsonl"), "", 5},
      {"-", "filter:" + electrical, ReadFile(Written(all, "json")), 5},
  };
  const json::value countAll =
      json::parse(Advfilter({"execute", "--filter-id", all, "--paths", "--format", "count"}).out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " " + c.right);
    const ChildResult r = Advfilter({"compare", c.left, c.right}, c.input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json::value doc = json::parse(r.out);
    ExpectComparison(doc, expected);
    EXPECT_EQ(doc.at("exchanges").as_array().size(), c.exchanges);
    // The source is the argument as typed, "-" and "filter:" included.
    EXPECT_EQ(doc.at("left").at("source"), json::value(c.left));
    // Each side's figures are those of --format count.
    for (const char* figure : {"paths", "occurrences", "distinct_objects"}) {
      EXPECT_EQ(doc.at("left").at(figure), countAll.at(figure)) << figure;
    }
  }

  // The other formats of the same comparison.
  const std::vector<std::string> sides = {"compare", "filter:" + all, "filter:" + electrical};
  // Runs the comparison of the two filters in one format and returns its standard output. Text
  // after the first blank becomes one further argument: "csv --same" splits at position 3 into
  // --format csv and --same, while "csv" has no blank and is passed whole.
  const auto in = [&](const std::string& format) {
    std::vector<std::string> args = sides;
    const std::size_t blank = format.find(' ');
    args.insert(args.end(), {"--format", format.substr(0, blank)});
    if (blank != std::string::npos) args.push_back(format.substr(blank + 1));
    const ChildResult r = Advfilter(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  const json::value count = json::parse(in("count"));
  EXPECT_EQ(count.at("only_left"), expected.onlyLeft.size());
  EXPECT_EQ(count.at("only_right"), expected.onlyRight.size());
  // The sample's filters choose different paths of the same product, so a shared occurrence has
  // equal content on both sides and nothing is changed.
  EXPECT_EQ(count.at("changed"), 0);
  EXPECT_EQ(count.at("same"), expected.same);
  EXPECT_EQ(count.at("exchanges"), 10);

  // Only the differences, unless --same; the marks those of the lists.
  for (const bool same : {false, true}) {
    // Counts the rows by their first field. The maps are compared whole, so a row with an
    // unexpected first field, such as "same" without --same, fails the test as surely as a wrong
    // count.
    std::map<std::string, std::size_t> rowsBySide;
    const std::vector<std::string> rows = Lines(in(same ? "csv --same" : "csv"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0],
              "side,list,path,step,physicalid,type,name,instance_physicalid,instance_name,depth,"
              "occurrence,occurrence_id,path_names,fields\r");
    // Starts at 1 to pass over the header. Each path takes a single row, so the number of rows
    // equals the number of paths.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      ++rowsBySide[rows[i].substr(0, rows[i].find(','))];
    }
    std::map<std::string, std::size_t> expectedRows = {{"left", expected.onlyLeft.size()},
                                                       {"right", expected.onlyRight.size()}};
    // Added only for --same: an entry with any count, even zero, would make the maps differ in the
    // run without it.
    if (same) expectedRows["same"] = expected.same;
    EXPECT_EQ(rowsBySide, expectedRows);
  }

  const std::string tree = in("tree");
  std::map<char, std::size_t> pathLines;  // the marks of the lines where a path ends
  for (const std::string& line : Lines(tree)) {
    // A line that ends in a blank and a star is the end of a path, and its first character is the
    // mark. The size check comes first because size() - 2 would wrap round on a shorter line and
    // substr would throw.
    if (line.size() > 2 && line.substr(line.size() - 2) == " *") ++pathLines[line[0]];
  }
  // Only '-' and '+' may appear: a path end marked '~', or an unchanged one with a blank mark,
  // would add a key and fail.
  EXPECT_EQ(pathLines, (std::map<char, std::size_t>{{'-', expected.onlyLeft.size()},
                                                    {'+', expected.onlyRight.size()}}))
      << tree;
  for (const char* line :
       {"\n-   Frame Assembly [Frame Assembly.1] (Assembly)\n", "\n-     Rim [Rim.1] (Part) *\n",
        "\n+   Drive Assembly [Drive Assembly.1] (Assembly) *\n",
        "\nmarks: - left only, + right only, ~ changed, > moved, blank the same\n"}) {
    // The newline at both ends of each text makes it match a whole line, so the mark, the indent
    // and the star are checked together. Frame Assembly has a '-' but no star: it lies on paths of
    // the left side without being the end of one.
    EXPECT_NE(tree.find(line), std::string::npos) << line << tree;
  }
  EXPECT_EQ(tree.find("Hub Motor"), std::string::npos) << "a same path with no difference below";
  // The counterpart of the check above: with --same the part does appear, with a blank in the
  // place of the mark.
  EXPECT_NE(in("tree --same").find("\n      Hub Motor [Hub Motor.1] (Part) *\n"),
            std::string::npos);

  // The jsonl: a line per path of the lists, with its occurrence; the counts first.
  const std::vector<std::string> lines = Lines(in("jsonl"));
  // The first line holds the totals and also has a member "only_left", there a number. That is why
  // the loop below starts at 1.
  const json::object first = json::parse(lines.at(0)).as_object();
  EXPECT_EQ(first.at("only_left"), expected.onlyLeft.size());
  std::size_t onlyLeft = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const json::object o = json::parse(lines[i]).as_object();
    // The lines of the other lists, of the sides and of "same" have no such member and are passed
    // over.
    if (!o.contains("only_left")) continue;
    // The lines must come in the order of the expected list. One line too many makes at() throw;
    // one too few is caught by the count after the loop.
    EXPECT_EQ(o.at("only_left"), expected.onlyLeft.at(onlyLeft++));
    // The id of an occurrence holds the root's id followed by a slash, the same start as the keys
    // of OccurrenceOf.
    EXPECT_NE(o.at("occurrence_id").as_string().find(sample::RootId() + "/"), std::string::npos);
  }
  EXPECT_EQ(onlyLeft, expected.onlyLeft.size());

  // The page for a browser: each path's mark, in the page's data (a list of numbers in parts,
  // each mark one digit: 1 same, 2 only left, 4 only right, 8 changed).
  const std::string page = in("html");
  const std::string open = "<script type=\"application/json\" id=\"data\">";
  const std::size_t from = page.find(open);
  ASSERT_NE(from, std::string::npos);
  // The data is the text from the end of the opening script tag to the next closing one, cut out
  // by position without an HTML parser.
  const std::size_t begin = from + open.size();
  const json::object data =
      json::parse(page.substr(begin, page.find("</script>", begin) - begin)).as_object();
  EXPECT_EQ(data.at("command"), "compare");
  std::map<std::int64_t, std::size_t> marks;
  const std::string part = "<script type=\"application/json\" class=\"part\" data-c=\"mark\"";
  // The list of marks is spread over several script elements, so each one is found and its digits
  // are added to the same totals. The search resumes one character on, which is enough to leave
  // the element just read.
  for (std::size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) {
    const std::size_t start = page.find('>', at) + 1;
    const json::object o =
        json::parse(page.substr(start, page.find("</script>", start) - start)).as_object();
    if (o.at("c") != "mark") continue;
    // The marks are the characters of one string: "112" adds two to marks[1] and one to marks[2].
    for (const char digit : o.at("v").as_string()) ++marks[digit - '0'];
  }
  EXPECT_EQ(marks[2], expected.onlyLeft.size());   // only left
  EXPECT_EQ(marks[4], expected.onlyRight.size());  // only right
  EXPECT_EQ(marks[1], expected.same);
  // The page shows paths, so asking for it together with --by object is refused as a command line
  // error, exit code 2, with the reason on standard error.
  const ChildResult byObject = Advfilter(
      {"compare", "filter:" + all, "filter:" + electrical, "--by", "object", "--format", "html"});
  EXPECT_EQ(byObject.exitCode, 2);
  EXPECT_EQ(byObject.err, "advfilter: --format html goes with compare by path, not --by object\n");

  // --exit-code: 3 when they differ, 0 when they agree.
  std::vector<std::string> args = sides;
  // Without this option the runs above ended with 0 although the sides differ; only with it does
  // the exit code tell the outcome.
  args.push_back("--exit-code");
  EXPECT_EQ(Advfilter(args).exitCode, 3);
  EXPECT_EQ(Advfilter({"compare", "filter:" + all, "filter:" + all, "--exit-code"}).exitCode, 0);
}

// A result must equal itself whatever form each side is in, so a difference here would come from
// reading json, jsonl or standard input and not from the data.
TEST_F(CompareTest, AResultAgainstItself) {
  const std::string all = sample::AllPartsFilterId();
  const std::size_t paths = PathsOf(all).size();
  // This string hides the namespace alias of the same name, yet json::value below still compiles:
  // a name in front of :: is looked up among namespaces and types only.
  const std::string json = Written(all, "json");
  const std::string lines = Written(all, "jsonl");
  for (const auto& [left, right] : std::vector<std::pair<std::string, std::string>>{
           {json, json}, {lines, lines}, {json, lines}, {lines, "-"}}) {
    SCOPED_TRACE(left + " " + right);
    // Standard input is filled only for the case that reads it, and then with the json document,
    // so that case also compares jsonl with json.
    const ChildResult r =
        Advfilter({"compare", left, right, "--exit-code"}, right == "-" ? ReadFile(json) : "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json::value doc = json::parse(r.out);
    // Three empty lists, and every path counted as same.
    ExpectComparison(doc, Expected{{}, {}, {}, paths});
    EXPECT_EQ(doc.at("left").at("paths"), paths);
    EXPECT_EQ(doc.at("right").at("paths"), paths);
  }
  const std::vector<std::string> out =
      Lines(Advfilter({"compare", json, lines, "--format", "jsonl"}).out);
  ASSERT_EQ(out.size(), 4u);  // the counts, the sides and "same"
  // Compared as text and not as parsed JSON, so the order of the members is fixed too.
  EXPECT_EQ(out[0], R"({"rc":0,"rc_hex":"0x00000000","only_left":0,"only_right":0,"changed":0,)"
                    R"("moved":0,"errors":0,"exchanges":0})");
  EXPECT_EQ(out[3], "{\"same\":" + std::to_string(paths) + "}");
}

// The sample edited by `edits` (SQL), served on a port of its own. By default the rim renamed
// and the tyre's instance pointing to another part.
const std::string kTubeless = "7B1E5500000000000000000000000001";
// Gives a test a server whose data differs from the shared one. The edits are made before the
// server starts, so every answer comes from the edited sample.
class ChangedSample {
 public:
  // The new part is inserted before the relation is pointed at it. Only the relation's child
  // changes, not the relation's own identity, so the occurrence of the tyre stays the same and the
  // comparison has a pair to call changed.
  explicit ChangedSample(
      const std::vector<std::string>& edits = {
          "UPDATE objects SET name = 'Rim Mk2' WHERE name = 'Rim'",
          "INSERT INTO objects VALUES ('" + kTubeless + "', 'Part', 'Tubeless Tyre')",
          "UPDATE relations SET child = '" + kTubeless + "' WHERE name = 'Tyre.1'"}) {
    const std::string db = folder_.File("changed.sqlite");
    EditedSample(db, edits);
    const std::string portFile = folder_.File("port");
    // Port 0 lets the system choose a free port, so this server can run beside the shared one. The
    // number is learnt from the file that the server writes.
    server_ = std::make_unique<StartedChild>(
        std::vector<std::string>{AdvfilterPath(), "serve", "--db", db, "--port", "0", "--port-file",
                                 portFile, "--quiet"},
        folder_.File("serve.log"));
    port_ = WaitForNumberInFile(portFile, 60000);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Members are destroyed in reverse order of declaration, so the server's handle goes before the
  // folder that holds its database and log. Keep folder_ first.
  TempDir folder_;
  std::unique_ptr<StartedChild> server_;
  int port_ = 0;
};

// Compares a document saved from the unedited sample with the same filter run on the edited one.
// Both edited parts sit in the wheel, which occurs twice, so two edits give 2 x 2 = 4 changed
// paths.
TEST_F(CompareTest, AChangedNameAndAChangedReference) {
  const ChangedSample changed;
  const std::string all = sample::AllPartsFilterId();
  const std::string before = Written(all, "json");
  // Calls RunChild directly, because Advfilter would put in the URL of the shared, unedited
  // server.
  const ChildResult r = RunChild(
      {AdvfilterPath(), "--url", changed.Url(), "compare", before, "filter:" + all}, {}, kQuiet);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json::value doc = json::parse(r.out);
  const json::array paths = PathsOf(all);
  EXPECT_EQ(doc.at("only_left").as_array().size(), 0u);
  EXPECT_EQ(doc.at("only_right").as_array().size(), 0u);
  // All the paths other than the four changed ones must be equal, so an edit that leaked into
  // other paths would show here.
  EXPECT_EQ(doc.at("same"), paths.size() - 4);
  // The rim and the tyre through either wheel: the same occurrences, their end changed.
  const json::array& pairs = doc.at("changed").as_array();
  ASSERT_EQ(pairs.size(), 4u);
  std::multiset<std::string> ends;
  for (const json::value& pair : pairs) {
    const json::array& left = pair.at("left").as_array();
    const json::array& right = pair.at("right").as_array();
    EXPECT_EQ(OccurrenceOf(left), OccurrenceOf(right));
    const json::value& was = left.back();
    const json::value& is = right.back();
    // Told apart by the old name, since the new one is what is being checked. The other branch
    // accepts nothing but the tyre.
    if (was.at("name") == "Rim") {
      EXPECT_EQ(is.at("name"), "Rim Mk2");
      EXPECT_EQ(is.at("physicalid"), was.at("physicalid"));  // the same object, renamed
      EXPECT_EQ(pair.at("fields"), json::parse(R"(["name"])"));
    } else {
      EXPECT_EQ(was.at("name"), "Tyre");
      EXPECT_EQ(is.at("name"), "Tubeless Tyre");
      EXPECT_NE(is.at("physicalid"), was.at("physicalid"));  // another reference
      EXPECT_EQ(pair.at("fields"), json::parse(R"(["physicalid","name"])"));
    }
    // A multiset, since each new name must come twice, once per wheel; a set would not notice a
    // missing second one.
    ends.insert(std::string(is.at("name").as_string()));
  }
  EXPECT_EQ(ends,
            (std::multiset<std::string>{"Rim Mk2", "Rim Mk2", "Tubeless Tyre", "Tubeless Tyre"}));
  // Returns only the output and leaves the exit code unchecked; a run that failed shows up in the
  // checks on the text.
  const auto run = [&](const std::string& format) {
    return RunChild({AdvfilterPath(), "--url", changed.Url(), "compare", before, "filter:" + all,
                     "--format", format},
                    {}, kQuiet)
        .out;
  };
  const std::string tree = run("tree");
  EXPECT_NE(tree.find("\n~     Rim [Rim.1] (Part) -> Rim Mk2 [Rim.1] (Part) * changed: name\n"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("\n~     Tyre [Tyre.1] (Part) -> Tubeless Tyre [Tyre.1] (Part) * changed: "
                      "physicalid, name\n"),
            std::string::npos)
      << tree;
  // In csv, each changed occurrence is two rows: the left's path, then the right's.
  std::vector<std::string> changedRows;
  for (const std::string& row : Lines(run("csv"))) {
    // rfind with position 0 can match only at the start of the row, so a "changed," further along
    // does not count.
    if (row.rfind("changed,", 0) == 0) changedRows.push_back(row);
  }
  // Four pairs of two rows each.
  ASSERT_EQ(changedRows.size(), 8u);
  EXPECT_EQ(changedRows[0].substr(0, 13), "changed,left,");
  EXPECT_EQ(changedRows[1].substr(0, 14), "changed,right,");
  EXPECT_NE(changedRows[1].find(",Rim Mk2,"), std::string::npos) << changedRows[1];
  // The names along the path come from the instances, so they still say Rim.1 after the part was
  // renamed.
  EXPECT_NE(changedRows[1].find(",Wheel.1/Rim.1,"), std::string::npos) << changedRows[1];
  EXPECT_EQ(json::parse(run("count")).at("changed"), 4);
}

// The battery pack re-parented from the drive to the frame, and three parts renamed: one move
// (the pack with the three paths below it) and three changed paths, nothing else, in every
// format.
TEST_F(CompareTest, ASubAssemblyReparentedAndThreePartsRenamed) {
  // The parent is looked up by name, so the edit needs no id from the sample. The relation itself
  // stays the same row, which lets the two places be recognised as one instance that moved.
  const ChangedSample changed({
      "UPDATE relations SET parent = (SELECT physicalid FROM objects WHERE name = 'Frame "
      "Assembly') WHERE name = 'Battery Pack.1'",
      "UPDATE objects SET name = name || ' v2' WHERE name IN ('Main Frame', 'Fork', 'Hub Motor')",
  });
  const std::string all = sample::AllPartsFilterId();
  // Compares the saved document of the unedited sample with the filter run on the edited server;
  // more holds the options that follow the two sides.
  const auto run = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {AdvfilterPath(),      "--url",        changed.Url(), "compare",
                                     Written(all, "json"), "filter:" + all};
    args.insert(args.end(), more.begin(), more.end());
    const ChildResult r = RunChild(args, {}, kQuiet);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  const json::value doc = json::parse(run({}));
  EXPECT_EQ(doc.at("only_left").as_array().size(), 0u) << doc;
  EXPECT_EQ(doc.at("only_right").as_array().size(), 0u) << doc;
  const json::array& moved = doc.at("moved").as_array();
  ASSERT_EQ(moved.size(), 1u) << doc;
  // A move is reported for the instance, not for each path: one entry stands for the pack and all
  // that lies below it.
  EXPECT_EQ(moved[0].at("instance").at("name"), "Battery Pack.1");
  EXPECT_EQ(moved[0].at("left").as_array().back().at("name"), "Battery Pack");
  // Objects and instances alternate along a path: 0 is the root, 1 an instance, 2 the assembly it
  // points to. Index 2 is therefore the pack's parent, which is what the edit changed.
  EXPECT_EQ(moved[0].at("left").as_array().at(2).at("name"), "Drive Assembly");
  EXPECT_EQ(moved[0].at("right").as_array().at(2).at("name"), "Frame Assembly");
  EXPECT_EQ(moved[0].at("paths"), 3);
  // Empty because nothing but the place of the pack is different.
  EXPECT_EQ(moved[0].at("fields"), json::array());
  std::multiset<std::string> renamed;
  for (const json::value& pair : doc.at("changed").as_array()) {
    EXPECT_EQ(pair.at("fields"), json::parse(R"(["name"])"));
    renamed.insert(std::string(pair.at("right").as_array().back().at("name").as_string()));
  }
  EXPECT_EQ(renamed, (std::multiset<std::string>{"Fork v2", "Hub Motor v2", "Main Frame v2"}));
  const std::size_t paths = PathsOf(all).size();
  // The three moved paths and the three renamed ones are separate, so both numbers come off the
  // total.
  EXPECT_EQ(doc.at("same"), paths - 3 - 3);

  // The move drawn once, at its new place, naming the old one; the paths below it nowhere else.
  const std::string tree = run({"--format", "tree"});
  std::map<char, std::size_t> marks;
  for (const std::string& line : Lines(tree)) {
    // Counts the lines of parts by their mark. Only the three renamed parts may be drawn; a moved
    // part drawn under its old or new place would add to the map.
    if (!line.empty() && line.find(" (Part)") != std::string::npos) ++marks[line[0]];
  }
  EXPECT_EQ(marks, (std::map<char, std::size_t>{{'~', 3}})) << tree;
  EXPECT_NE(tree.find("\n>     Battery Pack [Battery Pack.1] (Assembly) moved from "
                      "E-Bike/Drive Assembly.1 (3 paths)\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(tree.find("Cell Module"), std::string::npos) << tree;
  std::map<std::string, std::size_t> sides;
  // The header is counted too, as "side". Three changed paths take two rows each, which makes 6,
  // and the single move takes 2.
  for (const std::string& row : Lines(run({"--format", "csv"})))
    ++sides[row.substr(0, row.find(','))];
  EXPECT_EQ(sides, (std::map<std::string, std::size_t>{{"side", 1}, {"changed", 6}, {"moved", 2}}));
  const json::value count = json::parse(run({"--format", "count"}));
  EXPECT_EQ(count.at("moved"), 1);
  EXPECT_EQ(count.at("changed"), 3);
}

// Each unusable side is tried on the left and on the right, beside a filter and beside a readable
// document. The compare runs point at a server that records requests, so the check at the end
// proves that the sides are examined before any filter is run.
TEST_F(CompareTest, ASideThatCannotBeComparedStopsItBeforeAnythingIsSent) {
  FixtureServer server;  // records any request
  const TempDir files;
  // A real result saved without --paths, made with the shared server so that it leaves no trace in
  // the recording one.
  const std::string objects = files.File("objects.json");
  const ChildResult r =
      Advfilter({"execute", "--filter-id", sample::AllPartsFilterId(), "-o", objects});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string count =
      files.Write("count.json", Advfilter({"execute", "--filter-id", sample::AllPartsFilterId(),
                                           "--paths", "--format", "count"})
                                    .out);
  struct Case {
    std::string side;
    // The % stands for "left" or "right" and is filled in for each run.
    std::string line;  // what standard error says, after "advfilter: "
  };
  // Most of the texts are the smallest that reach their message. In cut.jsonl the first line
  // announces 3 paths and one follows. The rc -4294967296 is minus 2 to the power of 32: its low
  // 32 bits are all zero, so a reader that merely cut it down would take it for 0 and see a
  // success.
  const Case cases[] = {
      {files.File("missing.json"),
       "the % side " + files.File("missing.json") + " cannot be read: No such file or directory"},
      {files.Path(), "the % side " + files.Path() + " is a folder, not a result document"},
      {files.Write("text.json", "not json"),
       "the % side " + files.File("text.json") + " is not JSON: syntax error at byte 0"},
      {files.Write("other.json", R"({"filters":[]})"),
       "the % side " + files.File("other.json") +
           " is not a result document of advfilter execute --paths"},
      {objects,
       "the % side " + objects + " holds a result without paths: run execute with --paths"},
      {count, "the % side " + count +
                  " holds the number of its paths but not the paths (a --format count document?)"},
      {files.Write("cut.jsonl", "{\"rc\":0,\"paths\":3}\n{\"paths\":[]}\n"),
       "the % side " + files.File("cut.jsonl") +
           " is cut short: its first line announces 3 paths, 1 follow"},
      {files.Write("rc.json", R"({"rc":-4294967296,"rc_hex":"0x00000000","paths":[]})"),
       "the % side " + files.File("rc.json") +
           " is not a result document: its rc -4294967296 is not a 32-bit result code"},
      {files.Write("twice.json", R"({"rc":0,"paths":[[]],"paths":[[]]})"),
       "the % side " + files.File("twice.json") + " holds the member \"paths\" twice"},
      {"filter:", "the % side filter: names no filter: write filter:ID"},
  };
  // The other side a filter, or a document (the two documents are read at once); both sides
  // that cannot be compared: the left one is told.
  const std::string paths = files.File("paths.json");
  // A usable document for the other side, so that a refusal can only be due to the side under
  // test.
  ASSERT_EQ(
      Advfilter({"execute", "--filter-id", sample::AllPartsFilterId(), "--paths", "-o", paths})
          .exitCode,
      0);
  const std::string filter = "filter:" + sample::AllPartsFilterId();
  for (const Case& c : cases) {
    for (const std::string& other : {filter, paths, files.File("missing.json")}) {
      for (const bool left : {true, false}) {
        const bool otherFails = other == files.File("missing.json");
        // With both sides unusable the left one is named. If the case stood on the right, the
        // message would be about missing.json, so only the left position is tried. That makes 2 +
        // 2 + 1 = 5 runs per case.
        if (otherFails && left == false) continue;  // then the other side is the one told
        std::string line = c.line;
        line.replace(line.find('%'), 1, left ? "left" : "right");
        SCOPED_TRACE(line + " beside " + other);
        const ChildResult refused = RunChild({AdvfilterPath(), "--url", server.Url(), "compare",
                                              left ? c.side : other, left ? other : c.side},
                                             {}, kQuiet);
        // One exact line and exit code 2 in all the cases, whichever side is at fault.
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err, "advfilter: " + line + "\n");
        // A side that cannot be read is told by a document too; a text that is no result
        // document is a command line that cannot run: one line, nothing on standard output.
        if (line.ends_with(": No such file or directory") ||
            line.ends_with(" is a folder, not a result document")) {
          const json::value doc = json::parse(refused.out);
          // The rc is null and not a number, as no result was obtained; the cause repeats the line
          // of standard error without its "advfilter: " prefix.
          EXPECT_TRUE(doc.at("rc").is_null()) << refused.out;
          EXPECT_EQ(doc.at("cause"), json::value(line)) << refused.out;
        } else {
          EXPECT_EQ(refused.out, "");
        }
      }
    }
  }
  // Standard input can be read once only, so it cannot supply both sides. No --url is given, and
  // the refusal does not depend on one.
  const ChildResult twice = RunChild({AdvfilterPath(), "compare", "-", "-"}, {}, kQuiet, "{}");
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_EQ(twice.err,
            "advfilter: the standard input can be one side only: LEFT and RIGHT are both -\n");
  // Checked after all the runs, so one request from any of them fails the test. It matters most
  // for the runs with a filter beside the bad side, where a request could have been sent first.
  EXPECT_TRUE(server.Requests().empty()) << server.Requests().size() << " requests sent";
}

// Here the command line is in order and the run itself fails, which gives exit code 1, unlike the
// 2 of the test before.
TEST_F(CompareTest, AFilterSideThatFailsSaysWhy) {
  const std::string all = Written(sample::AllPartsFilterId(), "json");
  const ChildResult unknown = Advfilter({"compare", all, "filter:NO-SUCH-FILTER"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("advfilter: the right side filter:NO-SUCH-FILTER failed: the filter "
                             "NO-SUCH-FILTER is unknown to the server"),
            std::string::npos)
      << unknown.err;
  const json::value doc = json::parse(unknown.out);
  EXPECT_EQ(doc.at("rc"), -2147467259);
  // The failing side's rc is also the rc of the whole document.
  EXPECT_EQ(doc.at("right").at("rc"), -2147467259);
  // The side that could be read still reports its figures, although nothing is compared.
  EXPECT_EQ(doc.at("left").at("paths"), PathsOf(sample::AllPartsFilterId()).size());
  // The errors of the run, as execute reports them, and the cause line in the document.
  const json::value run =
      json::parse(Advfilter({"execute", "--filter-id", "NO-SUCH-FILTER", "--paths"}).out);
  // The same unknown filter run through execute must give the same errors, so compare may neither
  // drop nor reword them.
  EXPECT_EQ(doc.at("errors"), run.at("errors"));
  EXPECT_NE(unknown.err.find(std::string(doc.at("cause").as_string())), std::string::npos);
  EXPECT_TRUE(doc.at("only_left").as_array().empty()) << "nothing is compared";

  // No server URL: the left side fails, the right one is not run.
  const ChildResult noUrl = RunChild(
      {AdvfilterPath(), "compare", "filter:" + sample::AllPartsFilterId(), "filter:X"}, {}, kQuiet);
  EXPECT_EQ(noUrl.exitCode, 1);
  EXPECT_NE(noUrl.err.find("advfilter: the left side filter:" + sample::AllPartsFilterId() +
                           " failed: no server URL"),
            std::string::npos)
      << noUrl.err;
  EXPECT_EQ(json::parse(noUrl.out).at("right").at("rc"), nullptr);
}

// Counts, for each object, the paths that end at it on either side, and expects the program to
// list just the objects whose two counts differ.
TEST_F(CompareTest, ByObjectCountsTheOccurrencesOfEachEndObject) {
  // Maps the id of each path's last element to the number of paths that end there.
  const auto ends = [&](const std::string& filter) {
    std::map<std::string, std::size_t> counts;
    for (const json::value& p : PathsOf(filter)) {
      ++counts[std::string(p.as_array().back().at("physicalid").as_string())];
    }
    return counts;
  };
  const std::map<std::string, std::size_t> left = ends(sample::AllPartsFilterId());
  const std::map<std::string, std::size_t> right = ends(sample::ElectricalFilterId());
  std::map<std::string, std::pair<std::size_t, std::size_t>> differing;
  std::size_t same = 0;
  std::set<std::string> objects;
  // The union of both sides, so that an object found on one side only is looked at as well, and
  // none twice.
  for (const auto& [id, n] : left) objects.insert(id);
  for (const auto& [id, n] : right) objects.insert(id);
  for (const std::string& id : objects) {
    // An object missing from a side counts 0 there. Two left paths and none on the right give {2,
    // 0}, which is listed; two on each side count as same, even at different places.
    const std::size_t l = left.count(id) ? left.at(id) : 0;
    const std::size_t r = right.count(id) ? right.at(id) : 0;
    if (l == r) {
      ++same;
    } else {
      differing[id] = {l, r};
    }
  }
  const ChildResult r =
      Advfilter({"compare", Written(sample::AllPartsFilterId(), "json"),
                 "filter:" + sample::ElectricalFilterId(), "--by", "object", "--exit-code"});
  // Exit code 3, as the two filters differ in the objects too.
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const json::value doc = json::parse(r.out);
  std::map<std::string, std::pair<std::size_t, std::size_t>> listed;
  for (const json::value& o : doc.at("objects").as_array()) {
    listed[std::string(o.at("object").at("physicalid").as_string())] = {
        o.at("left").to_number<std::size_t>(), o.at("right").to_number<std::size_t>()};
  }
  // Whole maps are compared, so an object listed without need fails as well as one left out.
  EXPECT_EQ(listed, differing);
  EXPECT_EQ(doc.at("same"), same);
  EXPECT_GT(same, 0u);  // the parts of the drive
}

// A generated product, its result saved with two attributes; then, between two runs of the
// server, one sub-assembly re-parented and three parts given another material: the saved result
// against the filter run again with the same attributes is exactly one move and three changed.
TEST(CompareGenerated, AMoveAndThreeAttributesChangedBetweenTwoRuns) {
  TempDir folder;
  const std::string db = folder.File("product.sqlite");
  // No reuse: each part has one path, each assembly one place.
  const ChildResult made = RunChild({AdvfilterPath(), "generate", "--db", db, "--objects", "200",
                                     "--fanout", "3", "--depth", "3", "--reuse", "0"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The generator prints a JSON document that names the filter to run, so the test does not have
  // to know its id.
  const std::string filter(json::parse(made.out).at("filter").as_string());
  const std::vector<std::string> attributes = {"--attribute", "material", "--attribute",
                                               "revision"};
  // Starts a server on the current state of the database and returns its handle with its URL. The
  // caller must keep the handle for as long as it uses the URL.
  const auto serve = [&](const std::string& name) {
    // Each run has its own port file and log. With a shared one, the wait for the second server
    // could pick up the number left by the first.
    const std::string portFile = folder.File(name + ".port");
    auto server = std::make_unique<StartedChild>(
        std::vector<std::string>{AdvfilterPath(), "serve", "--db", db, "--port", "0", "--port-file",
                                 portFile, "--quiet"},
        folder.File(name + ".log"));
    return std::make_pair(
        std::move(server),
        "http://127.0.0.1:" + std::to_string(WaitForNumberInFile(portFile, 60000)));
  };
  const std::string before = folder.File("before.json");
  {
    // The block ends the life of this handle before the database is edited, and the saved file is
    // all that is kept of the first run.
    const auto [server, url] = serve("first");
    std::vector<std::string> args = {AdvfilterPath(), "--url",   url,  "execute", "--filter-id",
                                     filter,          "--paths", "-o", before};
    args.insert(args.end(), attributes.begin(), attributes.end());
    const ChildResult r = RunChild(args, {}, kQuiet);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // The relation of Assembly 9.1 gets a new parent and keeps its identity, as with the battery
  // pack above. The material is changed by adding to the old value, so it differs whatever the
  // generator put there.
  EditDatabase(db,
               {"UPDATE relations SET parent = (SELECT physicalid FROM objects WHERE name = "
                "'Assembly 2') WHERE name = 'Assembly 9.1'",
                "UPDATE attributes SET value = value || ' (new)' WHERE name = 'material' AND "
                "owner IN (SELECT physicalid FROM objects WHERE name IN ('Part 4', "
                "'Part 11', 'Part 18'))"},
               true);

  const auto [server, url] = serve("second");
  std::vector<std::string> args = {AdvfilterPath(), "--url", url,
                                   "compare",       before,  "filter:" + filter};
  // The same attributes as in the saved run, so that both sides carry them and only their values
  // can differ.
  args.insert(args.end(), attributes.begin(), attributes.end());
  const ChildResult r = RunChild(args, {}, kQuiet);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json::value doc = json::parse(r.out);
  EXPECT_TRUE(doc.at("only_left").as_array().empty()) << doc;
  EXPECT_TRUE(doc.at("only_right").as_array().empty()) << doc;
  const json::array& moved = doc.at("moved").as_array();
  ASSERT_EQ(moved.size(), 1u) << doc;
  EXPECT_EQ(moved[0].at("instance").at("name"), "Assembly 9.1");
  // Index 2 is the first assembly below the root, the parent of the moved one.
  EXPECT_EQ(moved[0].at("left").as_array().at(2).at("name"), "Assembly 1");
  EXPECT_EQ(moved[0].at("right").as_array().at(2).at("name"), "Assembly 2");
  EXPECT_EQ(moved[0].at("paths"), 3);  // its three parts
  EXPECT_EQ(moved[0].at("fields"), json::array());
  std::set<std::string> changed;
  for (const json::value& pair : doc.at("changed").as_array()) {
    // An attribute is named by "attributes." and its own name; the revision, asked for as well,
    // was not edited and must not appear.
    EXPECT_EQ(pair.at("fields"), json::parse(R"(["attributes.material"])"));
    changed.insert(std::string(pair.at("right").as_array().back().at("name").as_string()));
  }
  // The names are in the order of text, so "Part 4" comes last. The set would hide a repeated
  // name; the count of same paths on the next line would not.
  EXPECT_EQ(changed, (std::set<std::string>{"Part 11", "Part 18", "Part 4"}));
  EXPECT_EQ(doc.at("same"), doc.at("left").at("paths").to_number<std::size_t>() - 3 - 3);
  // The material left out: only the move.
  args.insert(args.end(), {"--ignore", "attributes.material", "--format", "count"});
  const ChildResult plain = RunChild(args, {}, kQuiet);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const json::value count = json::parse(plain.out);
  EXPECT_EQ(count.at("moved"), 1);
  // Material was the one field that differed in the three pairs, so without it they count as same.
  EXPECT_EQ(count.at("changed"), 0);
}

// A generated product of 100k objects: its result against itself through every kind of side.
TEST(CompareAtScale, AHundredThousandObjects) {
  TempDir folder;
  const ServedProduct served({"--objects", "100000", "--fanout", "10", "--depth", "5"});
  // Checked before the port and before the output is parsed, so that a failed generation is
  // reported with its own error text.
  ASSERT_EQ(served.Generated().exitCode, 0) << served.Generated().err;
  ASSERT_GT(served.Port(), 0);
  const json::value product = json::parse(served.Generated().out);
  const std::string filter(product.at("filter").as_string());
  const std::string url = served.Url();
  // Saves the same result in both forms; they become the two sides of the first comparison.
  for (const char* format : {"json", "jsonl"}) {
    const ChildResult r =
        RunChild({AdvfilterPath(), "--url", url, "execute", "--filter-id", filter, "--paths",
                  "--format", format, "-o", folder.File(std::string("result.") + format)},
                 {}, kQuiet);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const ChildResult r =
      RunChild({AdvfilterPath(), "--url", url, "compare", folder.File("result.json"),
                folder.File("result.jsonl"), "--format", "count", "--exit-code"},
               {}, kQuiet);
  // With --exit-code, 0 already says that no difference was found; the counts below make sure that
  // this was not an agreement between empty or shortened sides.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json::value count = json::parse(r.out);
  // The number of paths as the generator computed it, a figure that does not come from the code
  // that reads and compares results.
  const std::size_t paths = product.at("kept_paths").to_number<std::size_t>();
  EXPECT_EQ(count.at("left").at("paths"), paths);
  EXPECT_EQ(count.at("same"), paths);
  EXPECT_EQ(count.at("left").at("occurrences"), count.at("right").at("occurrences"));

  // Against the filter run now: its figures are those of --format count.
  const ChildResult againstRun =
      RunChild({AdvfilterPath(), "--url", url, "compare", folder.File("result.jsonl"),
                "filter:" + filter, "--format", "count", "--exit-code"},
               {}, kQuiet);
  ASSERT_EQ(againstRun.exitCode, 0) << againstRun.err;
  const ChildResult counted = RunChild({AdvfilterPath(), "--url", url, "execute", "--filter-id",
                                        filter, "--paths", "--format", "count"},
                                       {}, kQuiet);
  const json::value expected = json::parse(counted.out);
  // The right side is the filter run now, and its figures must match those that execute gives for
  // the same filter.
  const json::value side = json::parse(againstRun.out).at("right");
  for (const char* figure : {"paths", "occurrences", "distinct_objects"}) {
    EXPECT_EQ(side.at(figure), expected.at(figure)) << figure;
  }
  EXPECT_EQ(json::parse(againstRun.out).at("same"), paths);
}

}  // namespace
}  // namespace advfilter_test
