// The page of --format html as a person sees it: advfilter execute against advfilter serve on
// the sample (both child processes) writes the page, headless Chromium runs it, and the tests
// read the document once its script has run, in the states that the page's fragments give.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/output/sink.h"
#include "cli/page/result_page.h"
#include "server/sample.h"
#include "tests/e2e/served_sample.h"
#include "tests/execution/execute_fixtures.h"
#include "tests/page/browser.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

namespace json = boost::json;
namespace sample = refserver::sample;
namespace page = advfilter_cli::page;

// Fixture of the tests that need a real run of the program. One server process and one output
// folder are shared by the whole suite, while each test starts its own execute runs and its own
// browser. The tests only read the sample, so their order does not matter.
class PageInBrowser : public ::testing::Test {
 protected:
  // googletest calls this once before the first test of the suite, so a single server answers them
  // all. The pointer is raw because the child process has to end in TearDownTestSuite, not at
  // static destruction.
  static void SetUpTestSuite() { served_ = new ServedSample; }
  static void TearDownTestSuite() { delete served_; }
  // A fatal failure in SetUp keeps the test body from running, so a server that gave no port shows
  // up as one clear message, not as a string of failed child runs.
  void SetUp() override {
    ADVFILTER_NEED_CHROMIUM();
    ASSERT_GT(served_->Port(), 0) << "advfilter serve did not start";
  }

  // execute of a filter of the sample with its paths, written with -o in `format`; its path.
  static std::string Execute(const std::string& filterId, const std::string& format) {
    // The name is made of the filter and the format, as in ID.html beside ID.json, so the two
    // formats of one filter do not clash. Two calls with the same pair name the same file, which
    // tests must keep in mind if they hold on to a path.
    const std::string file = folder_.File(filterId + "." + format);
    const ChildResult r =
        RunChild({AdvfilterPath(), "--url", served_->Url(), "execute", "--filter-id", filterId,
                  "--paths", "--format", format, "-o", file},
                 {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A failed run
    // is therefore recorded here and the path is still returned. With -o the result goes to the
    // file, so standard output has to stay empty.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return file;
  }
  // Runs the same command once more with json, to give the tests their expected values. A page is
  // thus compared with a separate run against the same server, which must answer both alike. Text
  // that is not a JSON object throws, and googletest reports that as a failure of the test.
  static json::object Document(const std::string& filterId) {
    return json::parse(ReadAll(Execute(filterId, "json"))).as_object();
  }
  // The exit code of cat is not looked at, so a file that cannot be read gives an empty text here
  // and shows itself in what the caller does next.
  static std::string ReadAll(const std::string& path) {
    const ChildResult r = RunChild({"/bin/cat", path});
    return r.out;
  }

  static ServedSample* served_;
  // Static, so that the files written by Execute outlive the single test and stay readable for as
  // long as the process runs.
  static TempDir folder_;
};
ServedSample* PageInBrowser::served_ = nullptr;
TempDir PageInBrowser::folder_;

// With #expand=all every occurrence is a row: each object and each instance of the paths is
// shown, and the row of each occurrence counts the paths below it.
TEST_F(PageInBrowser, ExpandAllShowsEveryObjectAndInstanceOfThePaths) {
  const json::object doc = Document(sample::AllPartsFilterId());
  const std::string dom =
      DumpDom(FileUrl(Execute(sample::AllPartsFilterId(), "html"), "expand=all"));
  const std::vector<ShownRow> rows = ShownRows(dom);
  // Sets, because one object can stand on several rows under the same name. The loop below asks
  // only whether a name is shown at all; how many rows there are is checked apart from it.
  std::set<std::string> names, instances;
  for (const ShownRow& row : rows) {
    names.insert(row.name);
    instances.insert(row.instance);
  }
  // Counts the path elements looked at, since the checks in the loop would all pass if the
  // document had no paths.
  std::size_t elements = 0;
  for (const json::value& path : doc.at("paths").as_array()) {
    for (const json::value& id : path.as_array()) {
      ++elements;
      const std::string name(id.at("name").as_string());
      // An instance has no row of its own: it stands in brackets in the row of the object it
      // places, as in "Cell Module [Cell Module.2]". That is why instances are looked up with
      // brackets and objects by their bare name.
      if (id.at("type") == "VPMInstance") {
        EXPECT_TRUE(instances.count("[" + name + "]")) << name;
      } else {
        EXPECT_TRUE(names.count(name)) << name;
      }
    }
  }
  EXPECT_GT(elements, 12u);
  // Fatal, since rows[0] is read next. It also pins the number of rows: paths share their upper
  // levels, so 12 paths give 18 rows and not one row for each element.
  ASSERT_EQ(rows.size(), 18u) << dom;  // the occurrences of the sample's paths
  EXPECT_EQ(rows[0].name, "E-Bike");
  EXPECT_EQ(rows[0].count, "12 paths");
  // Looks for the closed state alone, so a row without children, which need not carry the
  // attribute, passes as well.
  for (const ShownRow& row : rows)
    EXPECT_EQ(row.tag.find("aria-expanded=\"false\""), std::string::npos);
}

// #search=TEXT lists each matching occurrence with its whole path.
TEST_F(PageInBrowser, SearchListsEachOccurrenceWithItsPath) {
  // The page is written once and opened twice below: the fragment is read by the page's script, so
  // a new state needs no new run.
  const std::string html = Execute(sample::AllPartsFilterId(), "html");
  const std::string dom = DumpDom(FileUrl(html, "search=Cell%20Module"));
  std::vector<std::string> matches;
  // Walks the match buttons in document order. The next search starts one character after the last
  // hit, which is enough to leave that hit behind.
  for (std::size_t at = dom.find("<button class=\"match\""); at != std::string::npos;
       at = dom.find("<button class=\"match\"", at + 1)) {
    std::string text;
    // A view into dom, from the opening tag up to the closing one. What follows the first '>' is
    // the button's content, whose markup TextOf then takes away.
    const std::string_view button(dom.data() + at, dom.find("</button>", at) - at);
    text = TextOf(button.substr(button.find('>') + 1));
    matches.push_back(text);
  }
  ASSERT_EQ(matches.size(), 2u) << dom;
  // Both modules have the same name and the same parents, so only the instance at the end tells
  // them apart. The order is checked too: Cell Module.1 has to come before Cell Module.2.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(matches[i],
              "E-Bike \u203a Drive Assembly [Drive Assembly.1] \u203a Battery Pack [Battery "
              "Pack.1] \u203a Cell Module [Cell Module." +
                  std::to_string(i + 1) + "]");
  }
  EXPECT_NE(dom.find("2 occurrences match"), std::string::npos);
  // A search that matches by identifier: the root's.
  const std::string byId = DumpDom(FileUrl(html, "search=1eaad8b150f4"));
  // The wording follows the number: "1 occurrence matches" here, "2 occurrences match" above.
  EXPECT_NE(byId.find("1 occurrence matches"), std::string::npos);
}

// Without a fragment: the summary (rc, the root, the counts, the exchanges) and the first levels
// of the tree open.
TEST_F(PageInBrowser, SummaryAndFirstLevels) {
  const std::string dom = DumpDom(FileUrl(Execute(sample::ElectricalFilterId(), "html")));
  const json::object doc = Document(sample::ElectricalFilterId());
  EXPECT_NE(dom.find("Succeeded: rc 0 (0x00000000)"), std::string::npos) << dom;
  EXPECT_TRUE(HasRow(dom, "root | E-Bike (Assembly)")) << dom;
  // The expected figures come from the json run and not from constants, so a change to the
  // sample's paths does not break this test as long as page and document agree.
  EXPECT_TRUE(HasRow(dom, "paths | " + std::to_string(doc.at("paths").as_array().size())));
  // The json and the html run each make their own exchanges with the server, so the comparison
  // relies on the two runs making the same number of them.
  const std::size_t exchanges = doc.at("exchanges").as_array().size();
  EXPECT_NE(dom.find("Exchanges (" + std::to_string(exchanges) + ")"), std::string::npos);
  EXPECT_NE(dom.find("<th scope=\"row\"><bdi>POST</bdi></th>"), std::string::npos);
  EXPECT_NE(dom.find("/cvservlet/progressiveexpand/v2"), std::string::npos);
  const std::vector<ShownRow> rows = ShownRows(dom);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].name, "E-Bike");
  // The root has to be open although no fragment asked for it.
  EXPECT_NE(rows[0].tag.find("aria-expanded=\"true\""), std::string::npos);
  EXPECT_NE(dom.find("role=\"tree\""), std::string::npos);
}

// The header says what the result is (the command, the filter, the root, the server, the start
// time, the version, as the document's "about" has them); #path=OCCURRENCE opens the page at
// one occurrence, selected, its details shown (identifiers, type, level, the whole path), and
// "Copy the path" copies its names and its occurrence; an occurrence the page lacks is told.
TEST_F(PageInBrowser, HeaderDetailsAndThePathFragment) {
  const json::object doc = Document(sample::AllPartsFilterId());
  std::string occurrence;
  json::array cell;
  // Finds the path that ends at the second Cell Module. The instance stands just before its
  // object, so it is the element at size - 2. The test of the last name comes first and keeps that
  // index from being worked out for a path that is the root alone.
  for (const json::value& path : doc.at("paths").as_array()) {
    if (path.as_array().back().at("name") == "Cell Module" &&
        path.as_array().at(path.as_array().size() - 2).at("name") == "Cell Module.2") {
      cell = path.as_array();
    }
  }
  ASSERT_FALSE(cell.empty());
  // Builds the occurrence in the form the fragment takes: the identifier of the first element,
  // then those of the instances, joined by "/". A path R, I1, P1, I2, P2 gives "R/I1/I2"; the
  // objects P1 and P2 are left out.
  for (const json::value& id : cell) {
    if (occurrence.empty() || id.at("type") == "VPMInstance") {
      occurrence += (occurrence.empty() ? "" : "/") + std::string(id.at("physicalid").as_string());
    }
  }
  std::string html = ReadAll(Execute(sample::AllPartsFilterId(), "html"));
  // The script goes in front of the last </body>, after what the page already holds. It replaces
  // the clipboard's writeText before it clicks, so the copied text lands in an array. The result
  // is written from a timeout, a later task, by when the callbacks of the already resolved promise
  // have run.
  html.insert(html.rfind("</body>"), R"(<script>
    const copied = [];
    navigator.clipboard.writeText = (text) => { copied.push(text); return Promise.resolve(); };
    document.getElementById('copy-path').click();
    const facts = {};
    for (const tr of document.querySelectorAll('#details-facts tr')) {
      facts[tr.firstChild.textContent] = tr.lastChild.textContent;
    }
    const about = {};
    for (const dt of document.querySelectorAll('#about dt')) about[dt.textContent] = dt.nextSibling.textContent;
    const active = document.querySelector('#tree .row.active');
    setTimeout(() => {
      document.body.dataset.out = JSON.stringify({facts, about, copied, title: document.title,
        link: document.getElementById('path-link').getAttribute('href'),
        levels: [...document.querySelectorAll('#details-path li')].map((li) => li.textContent),
        active: active ? active.querySelector('.name').textContent + ' ' + active.querySelector('.instance').textContent : ''});
    }, 0);
  </script>)");
  TempDir folder;
  const std::string file = folder.Write("path.html", html);
  const std::string dom = DumpDom(FileUrl(file, "path=" + occurrence));
  // What the script put into dataset.out appears in the dumped document as the attribute data-out.
  // Without it the script did not reach its end, and the whole document is printed to show why.
  const std::size_t at = dom.find("data-out=\"");
  ASSERT_NE(at, std::string::npos) << dom;
  // The value runs to the next double quote. Quotes inside it are written as &quot; when the
  // document is serialized, so the first plain one closes the attribute. Unescaped then turns the
  // entities back before the JSON is parsed.
  const std::size_t from = at + std::string_view("data-out=\"").size();
  const json::object out =
      json::parse(Unescaped(dom.substr(from, dom.find('"', from) - from))).as_object();
  const json::object& about = out.at("about").as_object();
  EXPECT_EQ(about.at("command"), "execute");
  EXPECT_NE(std::string(about.at("filter").as_string()).find(sample::AllPartsFilterId()),
            std::string::npos);
  EXPECT_EQ(about.at("root"), "E-Bike");
  EXPECT_EQ(std::string(about.at("server").as_string()), served_->Url());
  EXPECT_TRUE(about.contains("started") && about.contains("version")) << json::serialize(about);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(std::string(out.at("title").as_string()).rfind("advfilter execute: ", 0), 0u);
  EXPECT_EQ(out.at("active"), "Cell Module [Cell Module.2]");
  const json::object& facts = out.at("facts").as_object();
  EXPECT_EQ(facts.at("name"), "Cell Module");
  EXPECT_EQ(facts.at("type"), "Part");
  // The details keep the two identifiers of a row apart: "object" is the last element of the path,
  // and "instance id" further down is the element before it.
  EXPECT_EQ(facts.at("object"), cell.back().at("physicalid"));
  EXPECT_EQ(facts.at("instance"), "Cell Module.2");
  EXPECT_EQ(facts.at("instance id"), cell.at(cell.size() - 2).at("physicalid"));
  // Levels count from 0 at the root: E-Bike 0, Drive Assembly 1, Battery Pack 2, Cell Module 3.
  // The list of the whole path therefore has four entries.
  EXPECT_EQ(facts.at("level"), "3");
  EXPECT_EQ(std::string(out.at("link").as_string()), "#path=" + occurrence);
  EXPECT_EQ(out.at("levels"),
            (json::array{"E-Bike (Assembly)", "Drive Assembly [Drive Assembly.1] (Assembly)",
                         "Battery Pack [Battery Pack.1] (Assembly)",
                         "Cell Module [Cell Module.2] (Part)"}));
  // Exactly one write to the clipboard, of two lines: the names for a reader, then the occurrence
  // in the same form that #path= takes.
  EXPECT_EQ(out.at("copied"),
            (json::array{json::string(
                "E-Bike / Drive Assembly [Drive Assembly.1] / Battery Pack [Battery Pack.1] / "
                "Cell Module [Cell Module.2]\n" +
                occurrence + "\n")}));
  // An occurrence that the page does not hold.
  const std::string missing = DumpDom(FileUrl(file, "path=" + occurrence + "X"));
  // One more character at the end gives an identifier that no row has. The page must say so in
  // words and not just open in its usual state.
  EXPECT_NE(missing.find("No occurrence of this page is"), std::string::npos);
}

// The attributes asked for stand in the selected row's details.
TEST_F(PageInBrowser, TheDetailsShowTheAttributesAsked) {
  TempDir folder;
  // Started here and not through Execute, which has no way to pass --attribute. The output goes to
  // a folder of this test's own.
  const ChildResult r =
      RunChild({AdvfilterPath(), "--url", served_->Url(), "execute", "--filter-id",
                sample::AllPartsFilterId(), "--paths", "--attribute", "material", "--format",
                "html", "-o", folder.File("material.html")},
               {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string html = ReadAll(folder.File("material.html"));
  // The fragment search=Fork has filled the list of matches by the time this runs, and a click on
  // the first one selects its row. With no match, querySelector gives null, the click throws and
  // data-out stays unset, which the ASSERT below reports.
  html.insert(html.rfind("</body>"), R"(<script>
    document.querySelector('button.match').click();
    const facts = [...document.querySelectorAll('#details-facts tr')].map((tr) => tr.textContent);
    document.body.dataset.out = JSON.stringify(facts);
  </script>)");
  const std::string dom = DumpDom(FileUrl(folder.Write("shown.html", html), "search=Fork"));
  const std::size_t at = dom.find("data-out=\"");
  ASSERT_NE(at, std::string::npos) << dom;
  const std::size_t from = at + std::string_view("data-out=\"").size();
  const json::array facts =
      json::parse(Unescaped(dom.substr(from, dom.find('"', from) - from))).as_array();
  // The textContent of a table row joins its cells with nothing between them, so the label
  // "material" and the value "Steel" read "materialSteel".
  EXPECT_NE(std::find(facts.begin(), facts.end(), json::value("materialSteel")), facts.end())
      << json::serialize(facts);
  EXPECT_NE(std::find(facts.begin(), facts.end(), json::value("nameFork")), facts.end());
}

// The keyboard and the mouse open and close rows, as the tree view pattern has it, and a match
// of the search opens the tree down to it: a script appended to the page presses keys on the
// tree, clicks a row and a match, and writes down after each step the row that the keyboard is
// on and the rows shown.
TEST_F(PageInBrowser, KeyboardAndClickOpenAndCloseRows) {
  std::string html = ReadAll(Execute(sample::AllPartsFilterId(), "html"));
  // Each note takes down the row that aria-activedescendant names and the number of rows not
  // hidden. The root has no instance, so its lines hold two spaces, as in "E-Bike  true". If the
  // tree names no active row, the fallback id finds no element and "-" is written.
  const std::string steps = R"(<script>
    const tree = document.getElementById('tree');
    const log = [];
    const note = (what) => {
      const rows = [...tree.querySelectorAll('.row:not([hidden])')];
      const active = document.getElementById(tree.getAttribute('aria-activedescendant') || 'none');
      log.push(what + ': ' + (active ? active.querySelector('.name').textContent + ' ' +
          active.querySelector('.instance').textContent + ' ' +
          active.getAttribute('aria-selected') : '-') + ', ' + rows.length + ' rows');
    };
    const key = (k) => {
      tree.dispatchEvent(new KeyboardEvent('keydown', {key: k, bubbles: true}));
      note(k);
    };
    key('ArrowLeft');
    key('ArrowRight');
    key('ArrowRight');
    key('ArrowLeft');
    key('ArrowDown');
    key('Enter');
    key('ArrowLeft');
    key('End');
    key('Home');
    [...tree.querySelectorAll('.row')].find((r) => r.textContent.includes('Drive Assembly')).click();
    note('click');
    // A match of the search opens the tree down to it, where the keyboard then is.
    const search = document.getElementById('search');
    search.value = 'Cell Module.2';
    search.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
    document.querySelector('button.match').click();
    note('match');
    document.body.dataset.log = JSON.stringify(log);
  </script>)";
  html.insert(html.rfind("</body>"), steps);
  TempDir folder;
  // Opened without a fragment, so the steps start from the page's default state. The first key is
  // pressed with the keyboard on the root and the levels below it open, which the first two
  // expected lines depend on.
  const std::string dom = DumpDom(FileUrl(folder.Write("keys.html", html)));
  const std::size_t at = dom.find("data-log=\"");
  ASSERT_NE(at, std::string::npos) << dom;
  const std::size_t from = at + std::string_view("data-log=\"").size();
  const json::array log =
      json::parse(Unescaped(dom.substr(from, dom.find('"', from) - from))).as_array();
  // The steps build on each other, so the counts do too. Closing Frame Assembly hides 3 of the 18
  // rows and leaves 15, Wheel Assembly hides 2 more and leaves 13, and Drive Assembly hides 6 and
  // leaves 7. The match opens those 6 again for 13, while the two closed earlier stay closed.
  const std::vector<std::string> expected = {
      "ArrowLeft: E-Bike  true, 1 rows",    // the root closed
      "ArrowRight: E-Bike  true, 18 rows",  // opened again, its rows as they were
      "ArrowRight: Frame Assembly [Frame Assembly.1] true, 18 rows",  // to its first child
      "ArrowLeft: Frame Assembly [Frame Assembly.1] true, 15 rows",   // closed
      "ArrowDown: Wheel Assembly [Wheel.1] true, 15 rows",
      "Enter: Wheel Assembly [Wheel.1] true, 13 rows",
      "ArrowLeft: E-Bike  true, 13 rows",  // a closed row: to its parent
      "End: Motor Controller [Motor Controller.1] true, 13 rows",
      "Home: E-Bike  true, 13 rows",
      "click: Drive Assembly [Drive Assembly.1] true, 7 rows",  // closed by a click
      "match: Cell Module [Cell Module.2] true, 13 rows",       // opened down to the match
  };
  // Fatal, because the loop indexes both lists by the same number.
  ASSERT_EQ(log.size(), expected.size()) << dom;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::string(log[i].as_string()), expected[i]);
}

// A large tree is a virtual list: the document holds the rows in view and no more, and a
// scroll draws the rows of the place scrolled to.
TEST(PageRows, OnlyTheRowsInViewAreInTheDocument) {
  // Needs no server: the page is built in this process from paths made up here, so the test is a
  // plain TEST outside the fixture.
  ADVFILTER_NEED_CHROMIUM();
  constexpr int kParts = 20000;
  std::vector<VakListValVakPLMID> paths;
  // One root shared by all paths. Each path adds one instance and its part, which share a row, so
  // the tree has 20,000 rows and the root's, 20,001 in all.
  const VakPLMID root = VakPLMID::FromPhysicalId("ROOT", "Assembly", "Root");
  for (int i = 0; i < kParts; ++i) {
    // Five digits and the terminating zero fit well within 16. The padding makes the order of the
    // names as text the same as their order as numbers, which the sort in the script relies on.
    char number[16];
    std::snprintf(number, sizeof number, "%05d", i);
    VakListValVakPLMID path;
    path.Append(root);
    path.Append(VakPLMID::FromPhysicalId(std::string("I") + number, "VPMInstance",
                                         std::string("Part ") + number + ".1"));
    path.Append(
        VakPLMID::FromPhysicalId(std::string("P") + number, "Part", std::string("Part ") + number));
    paths.push_back(path);
  }
  std::string html;
  {
    // The sink writes into html, so it is flushed, and it and the builder are gone at the end of
    // this block, before the script is inserted into the same string. Finish comes after the last
    // AddPath and before the flush.
    advfilter_cli::OutputSink sink(html);
    page::PageBuilder builder(sink);
    for (const VakListValVakPLMID& path : paths) builder.AddPath(path);
    builder.Finish();
    sink.Flush();
  }
  // Scrolled to the row of Part 10000 (the root is the first row), then drawn.
  html.insert(html.rfind("</body>"), R"(<script>
    const tree = document.getElementById('tree');
    tree.scrollTop = 22 * 10001;
    window.dispatchEvent(new Event('resize'));  // draws now; a scroll draws at the next frame
    const shown = [...tree.querySelectorAll('.row:not([hidden])')];
    document.body.dataset.scrolled = shown.map((r) => r.querySelector('.name').textContent)
        .sort()[0];
  </script>)");
  TempDir folder;
  const std::string dom = DumpDom(FileUrl(folder.Write("rows.html", html), "expand=all"));
  // The page states the full number of rows although its document holds only a few of them, so
  // this shows that none was dropped.
  EXPECT_NE(dom.find("data-rows=\"" + std::to_string(kParts + 1) + "\""), std::string::npos);
  std::size_t inDocument = 0;
  // The search text leaves the class attribute open, so rows that carry further classes are
  // counted as well.
  for (std::size_t at = dom.find("<div class=\"row"); at != std::string::npos;
       at = dom.find("<div class=\"row", at + 1)) {
    ++inDocument;
  }
  // The window is 4000 pixels high, rows 22: some 200 rows in view, never the 20,001.
  EXPECT_GT(inDocument, 20u);
  // 4000 / 22 is about 182 rows. The bounds are wide on purpose, so that some rows drawn beyond
  // the edges do not matter, while drawing the whole tree would break them at once.
  EXPECT_LT(inDocument, 400u);
  // The root is row 0 and Part 10000 is row 10,001, whose top is at 22 * 10001 = 220,022 pixels.
  // The script takes the first name in text order, so this also proves that no part before it is
  // still shown. "Root" sorts after "Part" and could not hide one.
  EXPECT_NE(dom.find("data-scrolled=\"Part 10000\""), std::string::npos)
      << dom.substr(dom.find("<body"), 300);
}

// A run that fails shows it: the status, the cause that the document gives, and the errors with
// their messages.
TEST_F(PageInBrowser, FailedRunShowsItsErrors) {
  TempDir folder;
  // A specification that the module refuses at its first step.
  const std::string spec = folder.Write("spec.json", R"({"filter":{"x":1}})");
  // A failed run writes its document to standard output (-o FILE is left as it was).
  const auto run = [&](const std::string& format) {
    const ChildResult r =
        RunChild({AdvfilterPath(), "--url", served_->Url(), "execute", "--spec", spec, "--paths",
                  "--format", format, "-o", folder.File("kept." + format)},
                 {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
    // The file did not exist before the run and must not exist after it. The document is taken
    // from standard output and stored as failed.FORMAT, to be opened or parsed below.
    EXPECT_FALSE(std::filesystem::exists(folder.File("kept." + format)));
    folder.Write("failed." + format, r.out);
    return r;
  };
  EXPECT_EQ(run("html").exitCode, 1);
  // Fatal, since everything after it compares the page with the document of this json run.
  ASSERT_EQ(run("json").exitCode, 1);
  const json::object doc = json::parse(ReadAll(folder.File("failed.json"))).as_object();
  const std::string dom = DumpDom(FileUrl(folder.File("failed.html")));
  EXPECT_NE(dom.find("Failed: rc " + std::to_string(doc.at("rc").as_int64())), std::string::npos)
      << dom;
  ASSERT_FALSE(doc.at("errors").as_array().empty());
  // Each error of the document must have a table row whose last cell is its message. The " | " in
  // front ties the match to the start of that cell, so a longer text that merely ends in the same
  // words does not count.
  for (const json::value& e : doc.at("errors").as_array()) {
    bool shown = false;
    for (const std::string& row : TableRows(dom)) {
      shown = shown || row.ends_with(" | " + std::string(e.at("message").as_string()));
    }
    EXPECT_TRUE(shown) << e.at("message");
  }
  EXPECT_NE(dom.find("Errors (" + std::to_string(doc.at("errors").as_array().size()) + ")"),
            std::string::npos);
  ASSERT_TRUE(doc.contains("cause")) << json::serialize(doc);
  // The cause may hold characters that serialization writes as entities, so the document is
  // unescaped before the search. The tag is part of the text looked for, which ties the cause to
  // its own paragraph.
  EXPECT_NE(Unescaped(dom).find("<p id=\"cause\">" + std::string(doc.at("cause").as_string())),
            std::string::npos)
      << dom;
}

// Names that hold markup, quotes and control characters, from a server, are shown as text and
// run nothing.
TEST(PageNames, HostileNamesAreShownAsTextAndRunNothing) {
  ADVFILTER_NEED_CHROMIUM();
  // Written raw into a script block of the page, this name would end that block and start one of
  // its own. The mark it sets on the body would then appear in the dump as data-pwned.
  const std::string script = "</script><script>document.body.dataset.pwned='script'</script>";
  // The image cannot load, so if this name became an element, its onerror would set the same mark
  // with another value.
  const std::string image = "<img src=x onerror=\"document.body.dataset.pwned='img'\">";
  // "&amp;" is part of the name itself and has to be shown with all five characters. A page that
  // decoded names once too often would show "&" and fail the comparison of names below.
  const std::string controls = "quote \" and ' \x01\x1b[31m end <!-- &amp;";
  FixtureServer server;
  server.Answer("POST", fixtures::kForExpand, Reply{200, fixtures::ok_template});
  // Two paths, R to A and R to B, so the root and both ends each give a row, and each of the three
  // carries one of the names above.
  server.Answer("POST", fixtures::kExpand,
                Reply{200, R"({"results":[{"resourceid":"R"},{"resourceid":"A"},
                                          {"resourceid":"B"},
                                          {"Path":["R","A"]},{"Path":["R","B"]}]})"});
  // The reply to the resolve call is put together by hand, so each name is written as a JSON
  // string with its quotes and control characters escaped. Otherwise the body would not be valid
  // JSON.
  const auto quoted = [](const std::string& s) { return json::serialize(json::value(s)); };
  server.Answer(
      "POST", fixtures::kResolve,
      Reply{200, "{\"objects\":[{\"physicalid\":\"R\",\"type\":\"T\",\"name\":" + quoted(script) +
                     "},{\"physicalid\":\"A\",\"type\":\"T\",\"name\":" + quoted(image) +
                     "},{\"physicalid\":\"B\",\"type\":\"T\",\"name\":" + quoted(controls) +
                     "}]}"});
  TempDir folder;
  const std::string spec = folder.Write("spec.json", fixtures::ok_single_spec);
  const ChildResult r = RunChild({AdvfilterPath(), "--url", server.Url(), "execute", "--spec", spec,
                                  "--paths", "--format", "html", "-o", folder.File("hostile.html")},
                                 {}, {"DEBUG_AdvFilter", "ADVFILTER_URL"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The tree and the list of matches are both tried with the same names. In the second fragment
  // %3C stands for "<", so the text searched for is "<img", which only one of the three names
  // contains.
  for (const char* fragment : {"expand=all", "search=%3Cimg"}) {
    const std::string dom = DumpDom(FileUrl(folder.File("hostile.html"), fragment));
    EXPECT_EQ(dom.find("data-pwned"), std::string::npos) << dom;  // set by a script that ran
    // In text, serialization writes "<" as &lt;, so a literal "<img" would be either an element or
    // a name standing raw in a script block.
    EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
    // The two checks above would also pass on a page whose script did not run, so the page has to
    // say that it got to its end.
    EXPECT_NE(dom.find("data-ready=\"true\""), std::string::npos) << dom;
    if (std::string(fragment) == "expand=all") {
      std::set<std::string> names;
      for (const ShownRow& row : ShownRows(dom)) names.insert(row.name);
      // An exact comparison: each name must come back character for character as the server gave
      // it, control characters included.
      EXPECT_EQ(names, (std::set<std::string>{script, image, controls})) << dom;
    } else {
      EXPECT_NE(dom.find("1 occurrence matches"), std::string::npos) << dom;
    }
  }
}

// A comparison of the sample's two filters (and a renamed end on the right): the tree marks
// the paths that one side alone has, and those changed, from the marks that the page is given.
TEST_F(PageInBrowser, ComparisonMarksThePathsOfOneSide) {
  const json::object left = Document(sample::AllPartsFilterId());
  const json::object right = Document(sample::ElectricalFilterId());
  // The paths of each side, kept here while the page is written.
  const auto pathsOf = [](const json::object& doc) {
    std::vector<VakListValVakPLMID> paths;
    for (const json::value& path : doc.at("paths").as_array()) {
      VakListValVakPLMID ids;
      for (const json::value& id : path.as_array()) {
        ids.Append(VakPLMID::FromPhysicalId(std::string(id.at("physicalid").as_string()),
                                            std::string(id.at("type").as_string()),
                                            std::string(id.at("name").as_string())));
      }
      paths.push_back(ids);
    }
    return paths;
  };
  // The maps and the compared paths below hold pointers into these two vectors, so neither may be
  // changed or go out of scope until the page is written.
  const std::vector<VakListValVakPLMID> leftPaths = pathsOf(left);
  const std::vector<VakListValVakPLMID> rightPaths = pathsOf(right);
  // The occurrence: the root, then the instances.
  const auto key = [](const VakListValVakPLMID& path) {
    // An empty k marks the first element, which is taken whatever its type; after it only
    // instances count. A path R, I1, P1 gives "R/I1/". Names play no part, so a path keeps its key
    // when its end is renamed.
    std::string k;
    for (const VakPLMID& id : path) {
      if (k.empty() || id.Type() == "VPMInstance") k += std::string(id.PhysicalId()) + "/";
    }
    return k;
  };
  std::map<std::string, const VakListValVakPLMID*> onLeft, onRight;
  for (const VakListValVakPLMID& p : leftPaths) onLeft[key(p)] = &p;
  // The last path of the right side that both have: its end renamed.
  VakListValVakPLMID renamed;
  std::string renamedKey;
  // Keeps overwriting, so the last path of the right side that the left side has too is the one
  // left in renamedKey.
  for (const VakListValVakPLMID& p : rightPaths) {
    if (onLeft.count(key(p))) renamedKey = key(p);
  }
  ASSERT_NE(renamedKey, "");
  for (const VakListValVakPLMID& p : rightPaths) {
    if (key(p) != renamedKey) {
      onRight[key(p)] = &p;
      continue;
    }
    // Copies the path with the same identifiers and types and another name for its last element. i
    // is raised before it is compared: with three elements it is 1, 2 and 3, and only the last
    // equals Size(). The key stays the same, so the path still pairs with its left one.
    std::size_t i = 0;
    for (const VakPLMID& id : p) {
      const bool end = ++i == static_cast<std::size_t>(p.Size());
      renamed.Append(end ? VakPLMID::FromPhysicalId(std::string(id.PhysicalId()),
                                                    std::string(id.Type()), "Renamed part")
                         : id);
    }
    // Points at the variable declared outside the loop, which lives as long as the vectors do.
    onRight[key(p)] = &renamed;
  }
  std::vector<page::ComparedPath> compared;
  // Multisets, because several paths can end in the same name and instance, and each of them has
  // to be found marked.
  std::multiset<std::string> onlyLeftEnds, onlyRightEnds;
  // The last object's name and the last instance in brackets, the same form that name and instance
  // of a shown row are joined into further down. A path of the root alone gives its name and a
  // space, as its row does.
  const auto end = [](const VakListValVakPLMID& p) {
    std::string instance;
    std::string name;
    for (const VakPLMID& id : p) {
      if (id.Type() == "VPMInstance") {
        instance = "[" + std::string(id.Name()) + "]";
      } else {
        name = std::string(id.Name());
      }
    }
    return name + " " + instance;
  };
  // Each key is listed once. This pass covers all keys of the left side: absent on the right, the
  // renamed one with both its paths, or the same on both, for which the right path alone is
  // passed. The second pass adds only the keys that the left side lacks.
  for (const auto& [k, p] : onLeft) {
    const auto other = onRight.find(k);
    if (other == onRight.end()) {
      compared.push_back({p, nullptr, page::Mark::kOnlyLeft});
      onlyLeftEnds.insert(end(*p));
    } else if (k == renamedKey) {
      compared.push_back({p, other->second, page::Mark::kChanged});
    } else {
      compared.push_back({nullptr, other->second, page::Mark::kSame});
    }
  }
  for (const auto& [k, p] : onRight) {
    if (!onLeft.count(k)) {
      compared.push_back({nullptr, p, page::Mark::kOnlyRight});
      onlyRightEnds.insert(end(*p));
    }
  }
  // Without a path on the left side alone, the comparison of marked rows with this set would prove
  // nothing.
  ASSERT_FALSE(onlyLeftEnds.empty());
  advfilter_cli::ResultDocument summary(0);
  summary.Put("left", json::object{{"source", "filter:" + sample::AllPartsFilterId()}, {"rc", 0}});
  summary.Put("right",
              json::object{{"source", "filter:" + sample::ElectricalFilterId()}, {"rc", 0}});
  std::string text;
  {
    advfilter_cli::OutputSink sink(text);
    page::WriteComparisonPage(summary, compared, sink);
    sink.Flush();
  }
  TempDir folder;
  const std::string file = folder.Write("compare.html", text);

  const std::string dom = DumpDom(FileUrl(file, "expand=all"));
  // The four figures add up to the number of compared paths: one is changed by the renaming, and
  // "same" is what remains after that one and both one-sided groups.
  for (const auto& [label, count] :
       {std::pair<std::string, std::size_t>{"only left", onlyLeftEnds.size()},
        {"only right", onlyRightEnds.size()},
        {"changed", 1},
        {"same", compared.size() - onlyLeftEnds.size() - onlyRightEnds.size() - 1}}) {
    EXPECT_TRUE(HasRow(dom, label + " (paths) | " + std::to_string(count))) << label;
  }
  bool side = false;
  for (const std::string& row : TableRows(dom)) {
    side = side || row.starts_with("right | filter:" + sample::ElectricalFilterId() + " | ");
  }
  EXPECT_TRUE(side);
  const std::vector<ShownRow> rows = ShownRows(dom);
  std::multiset<std::string> markedLeft, markedRight;
  std::size_t changed = 0;
  for (const ShownRow& row : rows) {
    const std::string shown = row.name + " " + row.instance;
    // A row further up can carry the mark too when the paths below it are of one side. Its sign is
    // checked like the others, but only rows that are the end of such a path are collected for the
    // comparison below.
    if (row.classes.find("m-left") != std::string::npos) {
      EXPECT_EQ(row.mark, "-");
      if (onlyLeftEnds.count(shown)) markedLeft.insert(shown);
    }
    if (row.classes.find("m-right") != std::string::npos) {
      EXPECT_EQ(row.mark, "+");
      if (onlyRightEnds.count(shown)) markedRight.insert(shown);
    }
    // The row shows the right side's name, and its note starts with what the left side had.
    if (row.classes.find("m-changed") != std::string::npos) {
      ++changed;
      EXPECT_EQ(row.name, "Renamed part");
      EXPECT_EQ(row.mark, "~");
      EXPECT_EQ(row.was.rfind("left: ", 0), 0u) << row.was;
    }
  }
  EXPECT_EQ(markedLeft, onlyLeftEnds);
  EXPECT_EQ(markedRight, onlyRightEnds);
  EXPECT_EQ(changed, 1u);

  // Only the differences: no row whose paths are all the same on both sides.
  const std::vector<ShownRow> differences =
      ShownRows(DumpDom(FileUrl(file, "expand=all&differences=only")));
  // Both bounds are needed: an empty tree would pass the loop below without a check, and one as
  // long as the full tree would mean that the fragment changed nothing.
  ASSERT_FALSE(differences.empty());
  EXPECT_LT(differences.size(), rows.size());
  for (const ShownRow& row : differences) {
    EXPECT_EQ(row.classes.find("m-same"), std::string::npos) << row.name;
  }
}

// A page built by `build`, with `script` run after the page's own; what the script put into
// document.body.dataset.out, read as JSON.
template <class Build>
json::value RunInPage(Build&& build, const std::string& script, const std::string& fragment = "",
                      const std::string& window = "1280,4000") {
  // The builder is finished and the sink flushed and gone before the script is inserted, since the
  // sink writes into this very string. The folder has to live until DumpDom returns, because the
  // browser reads the page from it.
  std::string html;
  {
    advfilter_cli::OutputSink sink(html);
    page::PageBuilder builder(sink);
    build(builder);
    builder.Finish();
    sink.Flush();
  }
  html.insert(html.rfind("</body>"), "<script>" + script + "</script>");
  TempDir folder;
  const std::string file = folder.Write("page.html", html);
  (void)window;
  const std::string dom = DumpDom(FileUrl(file, fragment));
  const std::size_t at = dom.find("data-out=\"");
  EXPECT_NE(at, std::string::npos) << dom.substr(0, 2000);
  // EXPECT lets the function go on, as it returns a value and cannot use ASSERT. The null returned
  // here is not an object, so callers assert is_object() before they read any member.
  if (at == std::string::npos) return nullptr;
  const std::size_t from = at + std::string_view("data-out=\"").size();
  return json::parse(Unescaped(dom.substr(from, dom.find('"', from) - from)));
}

VakPLMID Id(const std::string& id, const char* type, const std::string& name) {
  return VakPLMID::FromPhysicalId(id, type, name);
}
// Takes the elements in path order: the root first, then each instance directly before the object
// it places.
VakListValVakPLMID PathOf(std::initializer_list<VakPLMID> ids) {
  VakListValVakPLMID path;
  for (const VakPLMID& id : ids) path.Append(id);
  return path;
}

// The marks of a comparison as they combine at one occurrence: a changed path and a path of
// the left side alone end at the same row, which shows both marks; a move shows its own; the
// legend says what each mark means; the sides' figures are never broken inside.
TEST(PageMarks, MarksCombineAtAnOccurrenceAndTheLegendSaysThem) {
  ADVFILTER_NEED_CHROMIUM();
  // The scene has one root and four instances. Under Wheel.1 stand the changed path and a path of
  // the left side alone, both with the occurrence R/I1, so they meet in one row. Frame.1 is the
  // same on both sides, Motor.1 is new on the right, and Seat.1 has moved.
  const VakPLMID root = Id("R", "Assembly", "Bike");
  const VakPLMID i1 = Id("I1", "VPMInstance", "Wheel.1");
  const VakPLMID i2 = Id("I2", "VPMInstance", "Frame.1");
  const VakPLMID i3 = Id("I3", "VPMInstance", "Motor.1");
  const VakPLMID i4 = Id("I4", "VPMInstance", "Seat.1");
  const VakListValVakPLMID changedLeft = PathOf({root, i1, Id("W", "Part", "Wheel")});
  const VakListValVakPLMID changedRight = PathOf({root, i1, Id("W", "Part", "Wheel 2")});
  const VakListValVakPLMID alsoLeft = PathOf({root, i1, Id("W", "Part", "Wheel 2")});
  const VakListValVakPLMID same = PathOf({root, i2, Id("F", "Part", "Frame")});
  const VakListValVakPLMID right = PathOf({root, i3, Id("M", "Part", "Motor")});
  // On the left the seat hangs below Frame, as instance I4 under the object placed by Frame.1; on
  // the right I4 is directly below the root. This is where the expected "moved from under Frame
  // [Frame.1]" comes from.
  const VakListValVakPLMID movedLeft = PathOf({root, i2, Id("F", "Part", "Frame"), i4});
  const VakListValVakPLMID movedRight = PathOf({root, i4, Id("S", "Part", "Seat")});
  // The figures have six and seven digits so that their cells are wide enough for a line break
  // inside a number to show, if one were possible.
  advfilter_cli::ResultDocument summary(0);
  summary.Put("left", json::object{{"source", "left.json"},
                                   {"rc", 0},
                                   {"paths", 389255},
                                   {"occurrences", 1234567},
                                   {"distinct_objects", 7654321}});
  summary.Put("right", json::object{{"source", "right.json"},
                                    {"rc", 0},
                                    {"paths", 389255},
                                    {"occurrences", 1234567},
                                    {"distinct_objects", 7654321}});
  const std::vector<page::ComparedPath> compared = {
      {&changedLeft, &changedRight, page::Mark::kChanged},
      {&alsoLeft, nullptr, page::Mark::kOnlyLeft},
      {nullptr, &same, page::Mark::kSame},
      {nullptr, &right, page::Mark::kOnlyRight},
      {&movedLeft, &movedRight, page::Mark::kMoved, 1},
  };
  std::string html;
  {
    advfilter_cli::OutputSink sink(html);
    page::WriteComparisonPage(summary, compared, sink);
    sink.Flush();
  }
  // The rows are stored under their names, so each name may stand on one row only; that holds here
  // because both paths that end at "Wheel 2" share a row. A range over the content of a cell gives
  // one rectangle for each line box, so more than one means a broken figure.
  html.insert(html.rfind("</body>"), R"(<script>
    const out = {rows: {}, legend: document.getElementById('legend').textContent, broken: []};
    for (const row of document.querySelectorAll('#tree .row:not([hidden])')) {
      out.rows[row.querySelector('.name').textContent] = [row.querySelector('.mark').textContent,
          row.querySelector('.mark').title, row.querySelector('.was').textContent];
    }
    // A figure broken inside takes more than one line box.
    for (const cell of document.querySelectorAll('.num')) {
      const range = document.createRange();
      range.selectNodeContents(cell);
      if (range.getClientRects().length > 1) out.broken.push(cell.textContent);
    }
    out.counts = [...document.querySelectorAll('#counts tr')].map((r) => r.textContent);
    document.body.dataset.out = JSON.stringify(out);
  </script>)");
  TempDir folder;
  const std::string dom = DumpDom(FileUrl(folder.Write("marks.html", html), "expand=all"));
  const std::size_t at = dom.find("data-out=\"");
  ASSERT_NE(at, std::string::npos) << dom;
  const std::size_t from = at + std::string_view("data-out=\"").size();
  const json::object out =
      json::parse(Unescaped(dom.substr(from, dom.find('"', from) - from))).as_object();
  const json::object& rows = out.at("rows").as_object();
  // name: mark, its title
  for (const auto& [name, mark, title] :
       {std::tuple<const char*, const char*, const char*>{"Wheel 2", "-~", "only left, changed"},
        {"Frame", "", "same"},
        {"Motor", "+", "only right"},
        {"Seat", ">", "moved"},
        {"Bike", "", "differences below"}}) {
    ASSERT_TRUE(rows.contains(name)) << name << " " << json::serialize(rows);
    EXPECT_EQ(rows.at(name).at(0), mark) << name;
    EXPECT_EQ(rows.at(name).at(1), title) << name;
  }
  // The third entry is the row's note: for a change, the name, instance and type that the left
  // side had; for a move, the parent it came from.
  EXPECT_EQ(rows.at("Wheel 2").at(2), "left: Wheel [Wheel.1] (Part)");
  EXPECT_EQ(rows.at("Seat").at(2), "moved from under Frame [Frame.1]");
  const std::string legend(out.at("legend").as_string());
  for (const char* item : {"-left only", "+right only", "~changed", ">moved", "blank: same"}) {
    EXPECT_NE(legend.find(item), std::string::npos) << item << " in " << legend;
  }
  // The text of a table row joins label and figure without a space, so "only left (paths)1" is one
  // path. Each of the five compared paths falls into a group of its own.
  std::set<std::string> counts;
  for (const json::value& c : out.at("counts").as_array())
    counts.insert(std::string(c.as_string()));
  for (const char* line : {"only left (paths)1", "changed (paths)1", "only right (paths)1",
                           "same (paths)1", "moved1"}) {
    EXPECT_TRUE(counts.count(line)) << line;
  }
  EXPECT_TRUE(out.at("broken").as_array().empty()) << json::serialize(out.at("broken"));
}

// A name holding U+202E (right-to-left override) turns nothing of the page around it: every
// text that holds one is one name alone in an element that isolates its direction, in the tree,
// the summary, the search's matches and the details; the title holds it between U+2068 and U+2069.
TEST(PageNames, EachNameIsolatesItsDirection) {
  ADVFILTER_NEED_CHROMIUM();
  const std::string rlo = "\u202e";
  const VakPLMID root = Id("R", "Assembly", "Bike " + rlo + "evil");
  const VakPLMID inst = Id("I", "VPMInstance", "Part " + rlo + ".1");
  // The type holds the override as well, since it is shown in the details next to the page's own
  // words.
  const VakPLMID part = VakPLMID::FromPhysicalId("P", "Part " + rlo, "Part " + rlo + "x");
  const VakListValVakPLMID path = PathOf({root, inst, part});
  const json::value out = RunInPage(
      [&](page::PageBuilder& b) {
        b.PutValue("about", json::parse(R"({"command": "execute",
                                            "filter": {"physicalid": "F", "title": "All \u202eparts"}})"));
        b.AddRoot(root);
        b.AddPath(path);
      },
      R"(
    const shownRows = [...document.querySelectorAll('#tree .row:not([hidden])')];
    shownRows[shownRows.length - 1].click();
    const search = document.getElementById('search');
    search.value = 'part';
    search.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
    const open = [];
    const names = ['All \u202eparts', 'Bike \u202eevil', 'Part \u202e.1', 'Part \u202ex', 'Part \u202e'];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let texts = 0;
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.data.includes('\u202e') || t.parentElement.closest('script')) continue;
      texts++;
      // The nearest isolating element holds this text and nothing of the page's own.
      let e = t.parentElement;
      while (e && !['isolate', 'plaintext', 'isolate-override'].includes(getComputedStyle(e).unicodeBidi)) e = e.parentElement;
      const alone = e && names.includes(e.textContent);
      if (!e || !alone || e === document.body) open.push((e ? e.tagName : '-') + ':' + t.data);
    }
    document.body.dataset.out = JSON.stringify({texts, open, title: document.title});
  )",
      "expand=all");
  ASSERT_TRUE(out.is_object());
  // A lower bound on the texts found, since an empty list of offenders would prove nothing if the
  // walk had met no such text.
  EXPECT_GT(out.at("texts").as_int64(), 8);  // the tree, the summary, the matches, the details
  EXPECT_TRUE(out.at("open").as_array().empty()) << json::serialize(out);
  // A title is plain text and cannot hold an element that isolates, so the pair of characters does
  // it there: U+2068 opens the isolate and U+2069 closes it.
  EXPECT_NE(std::string(out.at("title").as_string()).find("\u2068Bike " + rlo + "evil\u2069"),
            std::string::npos)
      << json::serialize(out);
}

// A search lists every match a page at a time and saves all of them as csv; the matching rows
// are marked in the tree.
TEST(PageSearch, EveryMatchIsListedByPagesAndSavedAsCsv) {
  ADVFILTER_NEED_CHROMIUM();
  // 250 matches at 100 a page give pages of 100, 100 and 50, so the test meets a full first page,
  // a middle one and a short last one.
  constexpr int kParts = 250;
  const VakPLMID root = Id("ROOT", "Assembly", "Root");
  std::vector<VakListValVakPLMID> paths;
  for (int i = 0; i < kParts; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    // Three padded digits make the first match of each page easy to foretell: Part 000, Part 100
    // and Part 200.
    paths.push_back(PathOf(
        {root, Id(std::string("I") + number, "VPMInstance", std::string("Part ") + number + ".1"),
         Id(std::string("P") + number, "Part", std::string("Part ") + number)}));
  }
  // The download is caught by replacing createObjectURL before the click. The text of a blob
  // arrives through a promise, so the output is written in its callback, when the csv is there;
  // the pages, the disabled button and the marked rows were read before.
  const json::value out = RunInPage(
      [&](page::PageBuilder& b) {
        for (const VakListValVakPLMID& p : paths) b.AddPath(p);
      },
      R"(
    const shown = () => [document.querySelector('.found').textContent,
      document.querySelectorAll('.matches li').length,
      document.querySelector('.matches li .step.hit').textContent];
    const pages = [shown()];
    document.querySelector('button.next').click();
    pages.push(shown());
    document.querySelector('button.next').click();
    pages.push(shown());
    const nextDisabled = document.querySelector('button.next').disabled;
    const hits = document.querySelectorAll('#tree .row.hit:not([hidden])').length;
    URL.createObjectURL = (blob) => {
      blob.text().then((text) => {
        document.body.dataset.out = JSON.stringify({pages, nextDisabled, hits, csv: text});
      });
      return 'blob:none';
    };
    document.querySelector('button.download').click();
  )",
      "expand=all&search=part%20");
  ASSERT_TRUE(out.is_object());
  const json::array& pages = out.at("pages").as_array();
  ASSERT_EQ(pages.size(), 3u);
  // The search text is "part " with its space, which matches all 250 parts whatever the case of
  // the letters, and not the root.
  EXPECT_EQ(pages[0].at(0),
            "250 occurrences match, 1\u2013100 shown Previous Next Download the matches (csv)");
  EXPECT_EQ(pages[0].at(1), 100);
  EXPECT_EQ(pages[0].at(2), "Part 000 [Part 000.1]");
  EXPECT_EQ(pages[1].at(2), "Part 100 [Part 100.1]");
  EXPECT_EQ(pages[2].at(1), 50);
  EXPECT_EQ(pages[2].at(2), "Part 200 [Part 200.1]");
  // After two steps forward the third page is the last, so there is nothing further to go to.
  EXPECT_TRUE(out.at("nextDisabled").as_bool());
  // More marked rows than the list shows at a time, so the marks in the tree are not tied to the
  // page of the list.
  EXPECT_GT(out.at("hits").as_int64(), 100);
  const std::string csv(out.at("csv").as_string());
  std::vector<std::string> lines;
  // Splits at CR LF and steps over both characters. The last line has to end with them too, as
  // each end is searched for from the start of its line.
  for (std::size_t at = 0; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  // The heading and 250 matches: the file holds all of them although the list stood on its last
  // page, with 50 shown.
  ASSERT_EQ(lines.size(), 251u);
  EXPECT_EQ(lines[0], "match,level,name,instance,type,physicalid,instance_physicalid,path");
  EXPECT_EQ(lines[250], "250,1,Part 249,Part 249.1,Part,P249,I249,Root / Part 249 [Part 249.1]");
}

// A deep path's page is bounded as a wide one's: the levels past the 30th in one row of "By
// level", rows indented no further than 40 levels with their level written, the selected row's
// path shown by its ends.
TEST(PageRows, ADeepPathKeepsEveryTableBounded) {
  ADVFILTER_NEED_CHROMIUM();
  // Levels run from 0 at the root to 4,999. The path has 1 + 2 * 4,999 = 9,999 elements, as each
  // level below the root adds an instance and its object.
  constexpr int kLevels = 5000;
  // The same occurrence that the page derives from the path, "ROOT/I1/I2" and so on to I4999,
  // given to it as the fragment.
  std::string occurrence = "ROOT";
  for (int i = 1; i < kLevels; ++i) occurrence += "/I" + std::to_string(i);
  VakListValVakPLMID path;
  path.Append(Id("ROOT", "Assembly", "Root"));
  for (int i = 1; i < kLevels; ++i) {
    path.Append(Id("I" + std::to_string(i), "VPMInstance", "Level " + std::to_string(i) + ".1"));
    path.Append(Id("P" + std::to_string(i), "Assembly", "Level " + std::to_string(i)));
  }
  // The active row is read before the End key is sent, so it shows what the fragment alone did. An
  // exception is caught and its stack written out as a string; the check for an object then fails
  // and prints it.
  const json::value out = RunInPage([&](page::PageBuilder& b) { b.AddPath(path); }, R"(
    try {
    const found = document.querySelector('#tree .row.active');
    const tree = document.getElementById('tree');
    tree.dispatchEvent(new KeyboardEvent('keydown', {key: 'End', bubbles: true}));
    const byLevel = [...document.querySelectorAll('#counts table')].find((t) => t.caption.textContent === 'By level');
    const rows = [...document.querySelectorAll('#tree .row:not([hidden])')];
    const last = document.querySelector('#tree .row.active');
    const padding = Math.max(...rows.map((r) => parseFloat(r.style.paddingLeft)));
    const details = document.querySelectorAll('#details-path li').length;
    document.body.dataset.out = JSON.stringify({levelRows: byLevel.querySelectorAll('tr').length,
      rest: byLevel.querySelector('tr.rest').textContent, padding, level: last.querySelector('.level').textContent,
      details, selected: document.querySelector('#details-facts').textContent,
      found: found ? found.querySelector('.name').textContent : document.getElementById('results').textContent});
    } catch (e) { document.body.dataset.out = JSON.stringify(String(e.stack)); }
  )",
                                    "path=" + occurrence);
  ASSERT_TRUE(out.is_object()) << json::serialize(out);
  EXPECT_EQ(out.at("found"), "Level 4999");  // #path= opens the tree down to the deepest
  // The 30 levels are 0 to 29, so the last row covers 30 to 4,999, which is 4,999 - 30 + 1 = 4,970
  // levels with one occurrence each.
  EXPECT_EQ(out.at("levelRows"), 32);        // the heading, 30 levels, the rest
  EXPECT_EQ(out.at("rest"), "levels 30 to 4,999: 4,970 occurrences");
  // 4 pixels and 18 for each of at most 40 levels: 724 at the widest, where level 4,999 without
  // the limit would stand some 90,000 pixels to the right. The number may come as an integer or a
  // double, hence to_number.
  EXPECT_LE(out.at("padding").to_number<double>(), 4 + 40 * 18);
  // The indent no longer tells the depth past the limit, so the row has to say it in words.
  EXPECT_EQ(out.at("level"), "level 4,999");
  EXPECT_EQ(out.at("details"), 17);  // 8 levels, the middle, 8 levels
  EXPECT_NE(std::string(out.at("selected").as_string()).find("Level 4999"), std::string::npos);
}

}  // namespace
}  // namespace advfilter_test
