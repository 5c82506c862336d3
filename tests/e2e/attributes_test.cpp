// --attribute and --format digest against advfilter serve, both child processes: on the sample
// with attributes of its own on an instance and a part, on a generated product, and through
// compare's digest sides.

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <fstream>
#include <map>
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

const std::vector<std::string> kQuiet = {"DEBUG_AdvFilter", "ADVFILTER_URL"};

// The rim's instance has a material of its own (the rim's is Aluminium), the fork and the tyre
// a revision, the tyre's with the characters that csv quotes.
const std::vector<std::string> kAttributes = {
    "INSERT INTO attributes SELECT physicalid, 'material', 'Chrome' FROM relations "
    "WHERE name = 'Rim.1'",
    "INSERT INTO attributes SELECT physicalid, 'revision', 'B' FROM objects WHERE name = 'Fork'",
    "INSERT INTO attributes SELECT physicalid, 'revision', 'C, \"draft\"' FROM objects "
    "WHERE name = 'Tyre'"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The digest of a result document as docs/formats.md defines it, computed here on its own.
std::string DocumentedDigest(const json::object& doc, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  const auto field = [](std::string& out, std::string_view text) {
    out += std::to_string(text.size()) + ":";
    out.append(text);
  };
  const auto sha = [](std::string_view bytes) {
    std::array<unsigned char, 32> out{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr);
    return out;
  };
  const auto isInstance = [](const json::value& e) {
    if (e.is_null()) return false;
    std::string type(e.at("type").as_string());
    std::transform(type.begin(), type.end(), type.begin(), ::tolower);
    return type.size() >= 8 && type.compare(type.size() - 8, 8, "instance") == 0;
  };
  std::vector<std::array<unsigned char, 32>> hashes;
  for (const json::value& p : doc.at("paths").as_array()) {
    const json::array& path = p.as_array();
    std::string key;
    for (std::size_t i = 0; i < path.size();) {
      if (i > 0) key += '/';
      if (!path[i].is_null()) key += std::string(path[i].at("physicalid").as_string());
      i += isInstance(path[i]) && i + 1 < path.size() && !isInstance(path[i + 1]) ? 2 : 1;
    }
    std::string record;
    field(record, key);
    for (const json::value& e : path) {
      if (e.is_null()) {
        record += '0';
        continue;
      }
      record += '1';
      for (const char* member : {"physicalid", "type", "name"})
        field(record, e.at(member).as_string());
      const json::object* attributes =
          e.as_object().if_contains("attributes") ? &e.at("attributes").as_object() : nullptr;
      for (const std::string& n : names) {
        const json::value* v = attributes ? attributes->if_contains(n) : nullptr;
        record += v ? "1" : "0";
        if (v) field(record, v->as_string());
      }
    }
    hashes.push_back(sha(record));
  }
  std::sort(hashes.begin(), hashes.end());
  std::string all;
  field(all, "advfilter-digest-1");
  field(all, std::to_string(names.size()));
  for (const std::string& n : names) field(all, n);
  for (const auto& h : hashes) all.append(reinterpret_cast<const char*>(h.data()), h.size());
  const auto d = sha(all);
  std::string text = "sha256:";
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : d) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

class AttributesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    served_ = new ServedSample([](const std::string& db) { EditedSample(db, kAttributes); });
  }
  static void TearDownTestSuite() { delete served_; }
  void SetUp() override { ASSERT_GT(served_->Port(), 0) << "advfilter serve did not start"; }

  static ChildResult Run(std::vector<std::string> args, int status = 0,
                         const std::string& url = served_->Url()) {
    args.insert(args.begin(), {AdvfilterPath(), "--url", url});
    ChildResult r = RunChild(args, {}, kQuiet);
    EXPECT_EQ(r.exitCode, status) << r.err;
    return r;
  }
  static ChildResult AllParts(const std::string& format, std::vector<std::string> extra) {
    std::vector<std::string> args{"execute", "--filter-id", sample::AllPartsFilterId(),
                                  "--paths", "--format",    format};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  static ServedSample* served_;
};

ServedSample* AttributesTest::served_ = nullptr;

// Every element of every path carries the attributes asked (an empty object where it has none
// of them), the instance's apart from its reference's, in the order asked; without the option no
// element has the member. The identifier lists of execute and open carry them too.
TEST_F(AttributesTest, EachIdentifierCarriesTheAttributesAsked) {
  const json::object doc =
      json::parse(
          AllParts("json", {"--attribute", "material", "--attribute", "revision,material"}).out)
          .as_object();
  std::map<std::string, json::value> byName;
  for (const json::value& path : doc.at("paths").as_array()) {
    for (const json::value& e : path.as_array()) {
      ASSERT_TRUE(e.as_object().contains("attributes")) << json::serialize(e);
      byName[std::string(e.at("name").as_string())] = e.at("attributes");
    }
  }
  EXPECT_EQ(byName.at("Rim"), json::parse(R"({"material":"Aluminium"})"));
  EXPECT_EQ(byName.at("Rim.1"), json::parse(R"({"material":"Chrome"})"));
  EXPECT_EQ(byName.at("Fork"), json::parse(R"({"material":"Steel","revision":"B"})"));
  EXPECT_EQ(json::serialize(byName.at("Fork")), R"({"material":"Steel","revision":"B"})");
  EXPECT_EQ(byName.at("Motor Controller"), json::object());  // a part without a material
  EXPECT_EQ(byName.at("E-Bike"), json::object());

  const std::string plain = AllParts("json", {}).out;
  EXPECT_EQ(plain.find("\"attributes\""), std::string::npos);

  for (const char* command : {"execute", "open"}) {
    const json::object listed = json::parse(Run({command, "--filter-id", sample::AllPartsFilterId(),
                                                 "--attribute", "material"})
                                                .out)
                                    .as_object();
    const json::array& ids =
        listed.at(command == std::string("open") ? "opened" : "objects").as_array();
    ASSERT_FALSE(ids.empty());
    for (const json::value& id : ids) {
      EXPECT_TRUE(id.as_object().contains("attributes")) << command << json::serialize(id);
    }
    EXPECT_TRUE(listed.at("roots").at(0).as_object().contains("attributes")) << command;
  }
}

// csv: a column per attribute of the row's object, then one per attribute of its instance, in
// the order asked, cells quoted as RFC 4180 says; jsonl and tree show them too.
TEST_F(AttributesTest, CsvJsonlAndTreeShowThem) {
  const std::vector<std::string> csv =
      Lines(AllParts("csv", {"--attribute", "revision,material"}).out);
  ASSERT_FALSE(csv.empty());
  EXPECT_TRUE(
      csv[0].ends_with(",path_names,revision,material,instance_revision,"
                       "instance_material"))
      << csv[0];
  const auto row = [&csv](const std::string& part) {
    for (const std::string& line : csv) {
      if (line.find(",Part," + part + ",") != std::string::npos) return line;
    }
    return std::string("(none)");
  };
  EXPECT_TRUE(row("Rim").ends_with("/Rim,,Aluminium,,Chrome")) << row("Rim");
  EXPECT_TRUE(row("Tyre").ends_with("/Tyre,\"C, \"\"draft\"\"\",Rubber,,")) << row("Tyre");
  EXPECT_TRUE(row("Motor Controller").ends_with("/Motor Controller,,,,"))
      << row("Motor Controller");
  const std::string fork = row("Fork");
  EXPECT_EQ(std::count(fork.begin(), fork.end(), ','),
            std::count(csv[0].begin(), csv[0].end(), ','));

  bool chrome = false;
  for (const std::string& line : Lines(AllParts("jsonl", {"--attribute", "material"}).out)) {
    chrome = chrome ||
             line.find(R"("name":"Rim.1","attributes":{"material":"Chrome"})") != std::string::npos;
  }
  EXPECT_TRUE(chrome);

  const std::string tree = AllParts("tree", {"--attribute", "material,revision"}).out;
  EXPECT_NE(tree.find("Rim {material: Aluminium} [Rim.1 {material: Chrome}] (Part) *"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("Fork {material: Steel, revision: B} [Fork.1] (Part) *"), std::string::npos);
}

// A name that is not a plain name is refused before anything is sent, on every command that
// takes the option.
TEST(AttributeNames, NotPlainIsRefusedWithNothingSent) {
  FixtureServer server;
  for (const char* name : {"ma terial", "", "1st", "a,,b", "x\"y", "-material", "m\xc3\xa9tal"}) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"execute", "--filter-id", "F", "--paths"},
                                               {"open", "--filter-id", "F"},
                                               {"compare", "filter:F", "filter:G"}}) {
      std::vector<std::string> args{AdvfilterPath(), "--url", server.Url()};
      args.insert(args.end(), command.begin(), command.end());
      args.insert(args.end(), {"--attribute", name});
      const ChildResult r = RunChild(args, {}, kQuiet);
      EXPECT_EQ(r.exitCode, 2) << command[0] << " '" << name << "': " << r.err;
      EXPECT_NE(r.err.find("is not a plain name"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The digest: the same for ten runs, the one that docs/formats.md defines, independent of the
// order of the paths (a document's paths reversed match it), changed by the attributes asked.
TEST_F(AttributesTest, TheDigestIsStableDocumentedAndOrderFree) {
  const std::vector<std::string> asked = {"--attribute", "revision,material"};
  const json::object first = json::parse(AllParts("digest", asked).out).as_object();
  for (int run = 1; run < 10; ++run) {
    EXPECT_EQ(json::parse(AllParts("digest", asked).out).as_object(), first) << "run " << run;
  }
  EXPECT_EQ(first.at("rc"), 0);
  EXPECT_EQ(first.at("of"), "paths");
  EXPECT_EQ(first.at("attributes"), json::parse(R"(["material","revision"])"));

  TempDir folder;
  const std::string documented = folder.File("paths.json");
  json::object doc = json::parse(AllParts("json", asked).out).as_object();
  EXPECT_EQ(first.at("paths"), doc.at("paths").as_array().size());
  EXPECT_EQ(first.at("digest").as_string(), DocumentedDigest(doc, {"revision", "material"}));
  json::array& paths = doc.at("paths").as_array();
  std::reverse(paths.begin(), paths.end());
  std::ofstream(documented) << json::serialize(doc);

  const std::string digestFile = folder.File("digest.json");
  std::ofstream(digestFile) << json::serialize(first) << "\n";
  for (const std::string& other : {documented, "filter:" + sample::AllPartsFilterId()}) {
    const ChildResult r = Run({"compare", digestFile, other, "--exit-code"});
    const json::object compared = json::parse(r.out).as_object();
    EXPECT_EQ(compared.at("match"), true) << other;
    EXPECT_EQ(compared.at("right").at("digest"), first.at("digest")) << other;
  }

  const json::object without = json::parse(AllParts("digest", {}).out).as_object();
  EXPECT_NE(without.at("digest"), first.at("digest"));
  EXPECT_FALSE(without.contains("attributes"));
  EXPECT_EQ(without.at("digest").as_string(),
            DocumentedDigest(json::parse(AllParts("json", {}).out).as_object(), {}));
}

// A renamed part changes the digest, and so does a changed attribute that the digest covers (and
// only then); compare says so, with status 3 under --exit-code, in json and in tree.
TEST_F(AttributesTest, ARenameOrAChangedAttributeChangesTheDigest) {
  TempDir folder;
  const std::string digest = folder.File("digest.json");
  const std::string digestWithout = folder.File("plain.json");
  const std::string document = folder.File("paths.json");
  std::ofstream(digest) << AllParts("digest", {"--attribute", "material"}).out;
  std::ofstream(digestWithout) << AllParts("digest", {}).out;
  std::ofstream(document) << AllParts("json", {"--attribute", "material"}).out;

  struct Edit {
    std::string sql;
    bool plainChanges;  // the digest without attributes changes too
  } const edits[] = {
      {"UPDATE objects SET name = 'Fork v2' WHERE name = 'Fork'", true},
      {"UPDATE attributes SET value = 'Carbon' WHERE value = 'Steel'", false},
  };
  for (const Edit& edit : edits) {
    std::vector<std::string> sql = kAttributes;
    sql.push_back(edit.sql);
    const ServedSample edited([&sql](const std::string& db) { EditedSample(db, sql); });
    ASSERT_GT(edited.Port(), 0);
    const std::string side = "filter:" + sample::AllPartsFilterId();
    const ChildResult changed = Run({"compare", digest, side, "--exit-code"}, 3, edited.Url());
    EXPECT_EQ(json::parse(changed.out).at("match"), false) << edit.sql;
    const ChildResult plain =
        Run({"compare", digestWithout, side, "--exit-code", "--format", "tree"},
            edit.plainChanges ? 3 : 0, edited.Url());
    EXPECT_NE(plain.out.find(edit.plainChanges ? "the sides differ: not the same digest"
                                               : "the sides match: the same digest"),
              std::string::npos)
        << edit.sql << "\n"
        << plain.out;
    if (!edit.plainChanges) {
      // The filter: side of a comparison asks for the attributes too: the fork's path changed.
      const json::object compared =
          json::parse(
              Run({"compare", document, side, "--attribute", "material"}, 0, edited.Url()).out)
              .as_object();
      ASSERT_EQ(compared.at("changed").as_array().size(), 1u) << json::serialize(compared);
      EXPECT_EQ(compared.at("changed").at(0).at("fields"), json::array{"attributes.material"});
    }
  }
}

// What cannot be compared with a digest is refused before anything is sent.
TEST_F(AttributesTest, WhatADigestSideDoesNotTake) {
  TempDir folder;
  const std::string digest = folder.File("digest.json");
  std::ofstream(digest) << AllParts("digest", {}).out;
  const std::string objects = folder.File("objects.json");
  std::ofstream(objects)
      << Run({"execute", "--filter-id", sample::AllPartsFilterId(), "--format", "digest"}).out;
  const std::string broken = folder.File("broken.json");
  std::ofstream(broken) << R"({"rc":0,"paths":1,"digest":"sha256:00"})";
  FixtureServer server;
  const struct {
    std::vector<std::string> args;
    std::string says;
  } refused[] = {
      {{"compare", digest, "filter:X", "--format", "csv"}, "does not go with a digest side"},
      {{"compare", digest, "filter:X", "--by", "object"}, "--by object does not go"},
      {{"compare", objects, "filter:X"}, "is a digest of objects, not of paths"},
      {{"compare", broken, "filter:X"}, "is not a digest document"},
      {{"filters", "--root", "R", "--format", "digest"}, "--format digest goes with execute"},
  };
  for (const auto& r : refused) {
    const ChildResult out = Run(r.args, 2, server.Url());
    EXPECT_NE(out.err.find(r.says), std::string::npos) << out.err;
  }
  // A digest of a failed run: the comparison fails with it, the other side not run.
  const std::string failed = folder.File("failed.json");
  std::ofstream(failed)
      << Run({"execute", "--filter-id", "X", "--paths", "--format", "digest"}, 1, "").out;
  const json::object compared =
      json::parse(Run({"compare", failed, "filter:X"}, 1, server.Url()).out).as_object();
  EXPECT_EQ(compared.at("right").at("rc"), nullptr);
  EXPECT_NE(compared.at("cause").as_string().find("holds a failed result"), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());
}

// A generated product: its parts carry a material and a revision, its assemblies a revision
// alone, its ports and instances neither; its digest is the same run after run.
TEST(GeneratedAttributes, PartsCarryThemAndTheDigestHolds) {
  const ServedProduct product({"--objects", "3000", "--fanout", "6", "--depth", "4"});
  ASSERT_EQ(product.Generated().exitCode, 0) << product.Generated().err;
  ASSERT_GT(product.Port(), 0);
  const std::string filter(json::parse(product.Generated().out).at("filter").as_string());
  const std::string url = product.Url();
  const auto run = [&](const std::string& format) {
    const ChildResult r =
        RunChild({AdvfilterPath(), "--url", url, "execute", "--filter-id", filter, "--paths",
                  "--attribute", "material,revision", "--format", format},
                 {}, kQuiet);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  const json::object doc = json::parse(run("json")).as_object();
  std::map<std::string, std::set<std::string>> namesByType;
  for (const json::value& path : doc.at("paths").as_array()) {
    for (const json::value& e : path.as_array()) {
      std::set<std::string>& names = namesByType[std::string(e.at("type").as_string())];
      for (const auto& a : e.at("attributes").as_object()) names.insert(std::string(a.key()));
    }
  }
  using Names = std::set<std::string>;
  EXPECT_EQ(namesByType.at("Part"), (Names{"material", "revision"}));
  EXPECT_EQ(namesByType.at("Assembly"), Names{"revision"});
  EXPECT_EQ(namesByType.at("VPMInstance"), Names{});
  const std::string digest = run("digest");
  EXPECT_EQ(run("digest"), digest);
  EXPECT_EQ(json::parse(digest).at("digest").as_string(),
            DocumentedDigest(doc, {"material", "revision"}));
}

}  // namespace
}  // namespace advfilter_test
