/*
 * Drives a running reference server over HTTP, as the module would, and checks the status, content
 * type and JSON of its answers. The fixture makes one sample database and one server for the whole
 * suite, and the static helpers send requests to that server's port. RunFilter chains three
 * services, each fed by the answer before it: the filter's public specification, the expand
 * template, then the expand itself. ResourceIds and PathsOf then take the results apart for
 * comparison. The last test stands outside the fixture and makes its own folder and servers.
 */
#include "server/services.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/physical_id.h"
#include "server/sample.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_client.h"

namespace refserver {
namespace {

namespace json = boost::json;

// Ends with a slash, so a service name is appended directly. As a char array it must first become
// a std::string, since two arrays cannot be joined with +.
const char kFilterApi[] = "/resources/FilterBIAPI/Filter/";
const char kExpandPath[] = "/cvservlet/progressiveexpand/v2?output_format=cvjson";

// The graph as the module writes it with its built-in settings.
json::object ModuleGraph(const std::string& extraObject = "") {
  // The outer parentheses make the exclusion one operand, so that a further condition can be
  // joined to it with AND.
  std::string object =
      "(NOT((flattenedtaxonomies:\"types/PLMPort\") OR "
      "(flattenedtaxonomies:\"types/PLMConnection\")))";
  // The parentheses keep an OR inside the caller's text from reaching past the AND: "X AND (a OR
  // b)" still demands X, whichever of a and b holds.
  if (!extraObject.empty()) object += " AND (" + extraObject + ")";
  const std::string relation =
      "(NOT((flattenedtaxonomies:\"reltypes/DerivedOutputRelationship\") OR "
      "(flattenedtaxonomies:\"reltypes/Contributes To\") OR "
      "(flattenedtaxonomies:\"reltypes/PositioningArch\") OR "
      "(flattenedtaxonomies:\"reltypes/Object Route\") OR "
      "(flattenedtaxonomies:\"reltypes/Route\") OR "
      "(flattenedtaxonomies:\"reltypes/ElecMfgPreparationRelation\")))";
  // The extra condition narrows objects alone; the relation condition is the same for every
  // caller.
  return {{"descending_condition_object", {{"uql", object}}},
          {"descending_condition_relation", {{"uql", relation}}}};
}

// One selection serves both objects and relations. The format decides whether the answer has
// "Path" items: "entity_relation_occurrence" asks for them, "entity_relation" does not. A format
// the server does not know is refused with 400, as BadRequestsGetJsonErrors checks.
json::object Outputs(bool paths, bool allAttributes = false) {
  json::array select{"physicalid"};
  if (allAttributes) {
    select.push_back("kz4m:label");
    select.push_back("kz4m:type");
    select.push_back("kz4m:globalType");
  }
  return {{"select_object", select},
          {"select_relation", select},
          {"format", paths ? "entity_relation_occurrence" : "entity_relation"}};
}

// Status 0 with a null body means that no HTTP answer came at all, which no real status can be
// mistaken for.
struct Answer {
  int status = 0;
  json::value body;
  std::string contentType;
};

class ServicesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share this server and must not
  // depend on being alone with it.
  static void SetUpTestSuite() {
    folder_ = new advfilter_test::TempDir();
    // The database has to exist before the server is constructed, because the constructor throws
    // when the file is missing.
    CreateSampleDatabase(folder_->File("sample.db"));
    // Port 0 lets the system pick a free port, so runs side by side do not collide; the helpers
    // ask Port() for the one it chose.
    server_ = new ReferenceServer({folder_->File("sample.db"), "127.0.0.1", 0, false});
    server_->Start();
  }
  static void TearDownTestSuite() {
    // The server goes before the folder that holds the database it was opened on.
    delete server_;
    delete folder_;
  }

  // Turns a client's result into an Answer without throwing, so a test sees a failed request as a
  // wrong status and not as an exception.
  static Answer Read(const std::optional<advfilter_test::ClientAnswer>& res) {
    Answer a;
    if (!res) return a;
    a.status = res->status;
    a.contentType = res->Header("Content-Type");
    // With an error code the parser reports bad text instead of throwing. The body then becomes a
    // string that quotes the text, so a failed check can print what came back; an empty body ends
    // up here too, as empty text is not JSON.
    boost::system::error_code ec;
    a.body = json::parse(res->body, ec);
    if (ec) a.body = json::string("not JSON: " + res->body);
    return a;
  }
  // Sends the text untouched, which lets a test post malformed JSON. The overload for json::value
  // serializes first and then comes here.
  static Answer Post(const std::string& path, const std::string& body) {
    // A client per request leaves nothing shared between calls but the server, so the helpers can
    // be called from several threads at once.
    advfilter_test::TestClient client(server_->Port());
    return Read(client.Post(path.c_str(), body, "application/json"));
  }
  static Answer Post(const std::string& path, const json::value& body) {
    return Post(path, json::serialize(body));
  }
  // As libcurl posts a body when no content type is set.
  static Answer PostPlain(const std::string& path, const json::value& body) {
    advfilter_test::TestClient client(server_->Port());
    return Read(
        client.Post(path.c_str(), json::serialize(body), "application/x-www-form-urlencoded"));
  }
  static Answer Get(const std::string& path) {
    advfilter_test::TestClient client(server_->Port());
    return Read(client.Get(path.c_str()));
  }

  // The request document the module builds from a single-root expand template.
  static json::object SingleRootRequest(json::object expand, const std::string& root, bool paths,
                                        json::object graph = ModuleGraph()) {
    // The template was taken by value, so the caller's copy stays as it was. Members not set here,
    // such as the filter's own condition, go on to the server unchanged.
    expand["label"] = "OpenAdvFilter_Root_" + root;
    expand["root"] = {{"physical_id", root}};
    // Replaces "parameters" as a whole: a limit that the template brought is dropped, not merged.
    expand["parameters"] = {{"limit_timeout_in_ms", 120000}};
    expand["graph"] = std::move(graph);
    return {{"batch", {{"expands", json::array{expand}}}}, {"outputs", Outputs(paths, true)}};
  }

  // Runs a filter of the sample as the module does and returns the expand answer.
  static json::object RunFilter(const std::string& filterId, const std::string& usage, bool paths) {
    const Answer spec =
        Get("/resources/FilterInternal/Filter/"
            "convertFilterIdSpecToPublicSpec?filterId=" +
            filterId + "&usage=" + usage);
    // The function returns a value, and the ASSERT macros need a void one, so a wrong status is
    // recorded and the chain goes on to its next step.
    EXPECT_EQ(spec.status, 200);
    // A copy, since the specification is changed before it is sent on as the body of the next
    // request.
    json::object body = spec.body.as_object();
    body["usage"] = usage;
    const Answer templ = Post(std::string(kFilterApi) + "getFilterForExpand", body);
    EXPECT_EQ(templ.status, 200);
    const std::string root(body.at("referencedObject").at("identifier").as_string());
    const Answer expand = Post(kExpandPath, SingleRootRequest(templ.body.as_object(), root, paths));
    EXPECT_EQ(expand.status, 200);
    return expand.body.as_object();
  }

  // Items without a "resourceid" are passed over, and the set folds repeats, so this tells what
  // was answered but not how often or in which order.
  static std::set<std::string> ResourceIds(const json::object& answer) {
    std::set<std::string> ids;
    for (const json::value& item : answer.at("results").as_array()) {
      if (const auto* id = item.as_object().if_contains("resourceid")) {
        ids.insert(std::string(id->as_string()));
      }
    }
    return ids;
  }

  // Keeps the order of the answer, both among the paths and within each one. The result is empty
  // when the request did not ask for paths.
  static std::vector<std::vector<std::string>> PathsOf(const json::object& answer) {
    std::vector<std::vector<std::string>> paths;
    for (const json::value& item : answer.at("results").as_array()) {
      if (const auto* path = item.as_object().if_contains("Path")) {
        std::vector<std::string> ids;
        for (const json::value& id : path->as_array()) ids.emplace_back(id.as_string());
        paths.push_back(ids);
      }
    }
    return paths;
  }

  static advfilter_test::TempDir* folder_;
  static ReferenceServer* server_;
};

// Null until SetUpTestSuite runs, so no helper may be called while static objects are still being
// initialized.
advfilter_test::TempDir* ServicesTest::folder_ = nullptr;
ReferenceServer* ServicesTest::server_ = nullptr;

using sample::ObjectId;

TEST_F(ServicesTest, FiltersOfRoots) {
  const std::string root = sample::RootId();
  const Answer a =
      PostPlain(std::string(kFilterApi) + "retrieveFiltersForRoots", json::array{root, "UNKNOWN"});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "application/json");
  const json::array& success = a.body.at("success").as_array();
  // An unknown root is no error: it gets its own entry with an empty list, and the entries stand
  // in the order asked, which is why they can be read by index.
  ASSERT_EQ(success.size(), 2u);
  std::set<std::string> ids;
  for (const json::value& f : success[0].at(root).as_array()) {
    ids.insert(std::string(f.at("filterId").as_string()));
  }
  // Compared as sets, so the order of the filters of a root is left open.
  EXPECT_EQ(ids, (std::set<std::string>{sample::AllPartsFilterId(), sample::ElectricalFilterId()}));
  EXPECT_TRUE(success[1].at("UNKNOWN").as_array().empty());

  const Answer vdrp = Post(std::string(kFilterApi) + "retrieveFiltersForRoots",
                           json::array{sample::ExtPosRootId()});
  const json::array& filters = vdrp.body.at("success").at(0).at(sample::ExtPosRootId()).as_array();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].at("filterId"), sample::DriveLayoutFilterId().c_str());
}

TEST_F(ServicesTest, FilterDescriptions) {
  Answer a =
      Get(std::string(kFilterApi) + "getFilterFromId?filterId=" + sample::AllPartsFilterId());
  ASSERT_EQ(a.status, 200);
  const json::object& single = a.body.at("OruStrSpecDesc").as_object();
  EXPECT_EQ(single.at("filterTitle"), "All parts");
  EXPECT_EQ(single.at("filterName"), "ALL-PARTS");
  EXPECT_EQ(single.at("filterDescription"), "Every part of the e-bike");
  EXPECT_EQ(single.at("rootPhysicalId"), sample::RootId().c_str());
  // The two kinds of filter exclude each other's members: one root gives "rootPhysicalId", a
  // layout gives the pair with the axis system. A reader may tell them apart by which member is
  // there, so absence is checked as well as presence.
  EXPECT_FALSE(single.contains("rootExtPosPhysicalId"));

  a = Get(std::string(kFilterApi) + "getFilterFromId?filterId=" + sample::DriveLayoutFilterId());
  ASSERT_EQ(a.status, 200);
  const json::object& vdrp = a.body.at("OruStrSpecDesc").as_object();
  EXPECT_EQ(vdrp.at("rootExtPosPhysicalId"), sample::ExtPosRootId().c_str());
  EXPECT_EQ(vdrp.at("rootAxisSystemRefPhysicalId"), sample::AxisRootId().c_str());
  EXPECT_FALSE(vdrp.contains("rootPhysicalId"));
}

TEST_F(ServicesTest, PublicSpecifications) {
  const std::string convert =
      "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec?filterId=";
  Answer a = Get(convert + sample::AllPartsFilterId() + "&usage=internal");
  ASSERT_EQ(a.status, 200);
  // The condition is shown for internal usage and withheld for external. An external specification
  // can still be expanded, because getFilterForExpand accepts a filter by its "id" alone.
  EXPECT_TRUE(a.body.at("filter").as_object().contains("condition"));
  EXPECT_EQ(a.body.at("referencedObject").at("identifier"), sample::RootId().c_str());
  EXPECT_EQ(a.body.at("referencedObject").at("type"), "Assembly");
  EXPECT_EQ(a.body.at("usage"), "internal");
  // Singular and plural are alternatives. The choice matters to the next step, as
  // getFilterForExpand refuses the plural form with 400.
  EXPECT_FALSE(a.body.as_object().contains("referencedObjects"));

  a = Get(convert + sample::AllPartsFilterId() + "&usage=external");
  ASSERT_EQ(a.status, 200);
  EXPECT_FALSE(a.body.at("filter").as_object().contains("condition"));
  EXPECT_EQ(a.body.at("usage"), "external");

  a = Get(convert + sample::DriveLayoutFilterId() + "&usage=internal");
  ASSERT_EQ(a.status, 200);
  const json::array& roots = a.body.at("referencedObjects").as_array();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].at("identifier"), sample::ExtPosRootId().c_str());
  // Searched for within the text and not compared whole, so the type may be written with more
  // around the name.
  EXPECT_NE(std::string(roots[0].at("type").as_string()).find("LyxReferenceExtPos"),
            std::string::npos);
  EXPECT_EQ(roots[1].at("identifier"), sample::AxisRootId().c_str());
  EXPECT_FALSE(a.body.as_object().contains("referencedObject"));
}

TEST_F(ServicesTest, SingleRootFilterLeavesOutExcludedContent) {
  // Both usages must give the same content, although the external specification carries no
  // condition: the server has to find it again from the filter's identifier.
  for (const char* usage : {"internal", "external"}) {
    SCOPED_TRACE(usage);
    const json::object answer = RunFilter(sample::AllPartsFilterId(), usage, true);
    const std::set<std::string> ids = ResourceIds(answer);
    for (const char* kept : {"E-Bike", "Main Frame", "Fork", "Rim", "Tyre", "Hub Motor",
                             "Cell Module", "Battery Management Board", "Motor Controller"}) {
      EXPECT_TRUE(ids.count(ObjectId(kept))) << kept;
    }
    // Ports and connections, and parts behind an excluded relation type.
    for (const char* excluded :
         {"Frame Ground Port", "Motor Power Port", "Battery Output Port", "Power Cable",
          "Frame Stress Model", "Routing Clip", "Rider Position Study", "Main Frame Drawing"}) {
      EXPECT_FALSE(ids.count(ObjectId(excluded))) << excluded;
    }
    EXPECT_EQ(answer.at("partial"), false);

    // Two wheels and two cell modules: twelve paths, each from the root, each element answered.
    const auto paths = PathsOf(answer);
    EXPECT_EQ(paths.size(), 12u);
    for (const auto& path : paths) {
      // Guards the path against being empty before front() is read, and against being the root
      // alone.
      ASSERT_GE(path.size(), 2u);
      EXPECT_EQ(path.front(), sample::RootId());
      // Relations are checked here along with objects, as a path holds the identifiers of both.
      for (const std::string& id : path) EXPECT_TRUE(ids.count(id)) << id;
    }
    // Items carry what the module selected.
    const json::object& first = answer.at("results").at(0).as_object();
    // Relies on the root being the first item of the results, ahead of whatever was reached from
    // it.
    EXPECT_EQ(first.at("resourceid"), sample::RootId().c_str());
    EXPECT_EQ(first.at("physicalid"), sample::RootId().c_str());
    EXPECT_EQ(first.at("kz4m:label"), "E-Bike");
    EXPECT_EQ(first.at("kz4m:type"), "Assembly");
    EXPECT_EQ(first.at("kz4m:globalType"), "PLMCoreReference");
  }
}

TEST_F(ServicesTest, PathsAreOccurrencesThatTellTwoInstancesApart) {
  const json::object answer = RunFilter(sample::AllPartsFilterId(), "internal", true);
  // Each relation item, by its identifier: its ends.
  std::map<std::string, std::pair<std::string, std::string>> relations;
  for (const json::value& item : answer.at("results").as_array()) {
    const json::object& o = item.as_object();
    // Path items have no "kind", and at() throws on a missing member, so its presence is tested
    // first.
    if (o.contains("kind") && o.at("kind") == "relation") {
      relations[std::string(o.at("resourceid").as_string())] = {
          std::string(o.at("from").as_string()), std::string(o.at("to").as_string())};
    }
  }
  // The root, then per level the instance and the reference it points to.
  std::vector<std::vector<std::string>> toRim;
  for (const auto& path : PathsOf(answer)) {
    // One identifier for the root and two for each level make an odd number, such as 5 for two
    // levels. This also keeps path[i + 1] in range below: the last odd i is size - 2.
    ASSERT_EQ(path.size() % 2, 1u);
    for (std::size_t i = 1; i < path.size(); i += 2) {
      ASSERT_TRUE(relations.count(path[i])) << path[i];
      // The relation at an odd place must start at the object before it and end at the object
      // after it, so a path that skips or swaps a level fails here.
      EXPECT_EQ(relations[path[i]], std::make_pair(path[i - 1], path[i + 1]));
    }
    if (path.back() == ObjectId("Rim")) toRim.push_back(path);
  }
  const std::string bike = sample::RootId(), wheel = ObjectId("Wheel Assembly");
  // Builds an instance's identifier from its parent's identifier and its own name. The text must
  // match, letter for letter, what the sample database was made with, or the expected paths name
  // nothing.
  const auto instance = [](const std::string& parent, const char* name) {
    return MakePhysicalId("sample/relation/" + parent + "/" + name);
  };
  const std::string rim = instance(wheel, "Rim.1");
  // The two paths differ at index 1 alone: the wheel is one reference used twice, so everything
  // below it, the rim's instance included, has the same identifiers in both. The comparison also
  // fixes their order, Wheel.1 first.
  EXPECT_EQ(toRim, (std::vector<std::vector<std::string>>{
                       {bike, instance(bike, "Wheel.1"), wheel, rim, ObjectId("Rim")},
                       {bike, instance(bike, "Wheel.2"), wheel, rim, ObjectId("Rim")}}));
}

TEST_F(ServicesTest, WithoutPathsThereAreNoPathItems) {
  const json::object answer = RunFilter(sample::ElectricalFilterId(), "internal", false);
  EXPECT_TRUE(PathsOf(answer).empty());
  const std::set<std::string> ids = ResourceIds(answer);
  EXPECT_TRUE(ids.count(ObjectId("Hub Motor")));
  EXPECT_FALSE(ids.count(ObjectId("Motor Power Port")));  // electrical, but a port
  EXPECT_FALSE(ids.count(ObjectId("Power Cable")));       // electrical, but a connection
  EXPECT_FALSE(ids.count(ObjectId("Main Frame")));        // mechanical
}

TEST_F(ServicesTest, BinaryOnlyUsageKeepsObjectsWithABinary) {
  const json::object answer = RunFilter(sample::AllPartsFilterId(), "binaryOnly", true);
  const std::set<std::string> ids = ResourceIds(answer);
  EXPECT_TRUE(ids.count(ObjectId("Hub Motor")));
  // The same filter does answer this board for internal usage, so it is the usage that drops it
  // here.
  EXPECT_FALSE(ids.count(ObjectId("Battery Management Board")));
}

TEST_F(ServicesTest, CallerGraphConditionNarrowsTheExpand) {
  // A template can be asked for without converting the filter first: its identifier, one root and
  // the usage are enough.
  const Answer templ = Post(std::string(kFilterApi) + "getFilterForExpand",
                            json::object{{"filter", {{"id", sample::AllPartsFilterId()}}},
                                         {"referencedObject", {{"identifier", sample::RootId()}}},
                                         {"usage", "internal"}});
  ASSERT_EQ(templ.status, 200);
  // Of the assemblies, this condition lets through just the one named, so the walk never gets
  // below the others. The root is an Assembly with another name and still starts the paths, which
  // shows that the condition is not applied to the starting object.
  const Answer a =
      Post(kExpandPath, SingleRootRequest(templ.body.as_object(), sample::RootId(), true,
                                          ModuleGraph("NOT flattenedtaxonomies:\"types/Assembly\" "
                                                      "OR name:\"Frame Assembly\"")));
  ASSERT_EQ(a.status, 200);
  const auto paths = PathsOf(a.body.as_object());
  EXPECT_EQ(paths.size(), 3u);  // the frame's parts alone
  // Index 2 is the first object below the root: 0 is the root and 1 the relation that leads down
  // from it.
  for (const auto& p : paths) EXPECT_EQ(p.at(2), ObjectId("Frame Assembly"));
}

// A request is read as deep as the client's reader goes: a specification the client takes, the
// server takes too.
TEST_F(ServicesTest, DeeplyNestedSpecificationsAreRead) {
  json::value deep = 1;
  // The 42 arrays sit inside two objects, 44 levels in all, which is past the 32 that Boost.JSON's
  // parser accepts by default. With that default the server would refuse the body.
  for (int i = 0; i < 42; ++i) deep = json::array{deep};
  const Answer templ =
      Post(std::string(kFilterApi) + "getFilterForExpand",
           json::object{{"filter", {{"id", sample::AllPartsFilterId()}, {"deep", deep}}},
                        {"referencedObject", {{"identifier", sample::RootId()}}},
                        {"usage", "internal"}});
  EXPECT_EQ(templ.status, 200);
}

TEST_F(ServicesTest, VdrpFilterRunsOneExpandPerRoot) {
  const Answer spec =
      Get("/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec?filterId=" +
          sample::DriveLayoutFilterId() + "&usage=internal");
  ASSERT_EQ(spec.status, 200);
  // The specification is posted just as it was received; its "referencedObjects" become one expand
  // each, in the same order.
  const Answer vdrp = Post(std::string(kFilterApi) + "getVDRPExpandSpec", spec.body);
  ASSERT_EQ(vdrp.status, 200);
  const json::array& expands = vdrp.body.at("batch").at("expands").as_array();
  ASSERT_EQ(expands.size(), 2u);
  EXPECT_EQ(expands[0].at("root").at("physical_id"), sample::ExtPosRootId().c_str());
  EXPECT_EQ(expands[1].at("root").at("physical_id"), sample::AxisRootId().c_str());
  EXPECT_TRUE(expands[0].at("parameters").as_object().contains("limit_timeout_in_ms"));

  // Completed as the module completes it: labels and the graph; "root" and "parameters" stay.
  json::array completed;
  for (std::size_t i = 0; i < expands.size(); ++i) {
    json::object e = expands[i].as_object();
    e["label"] = "Expand_Root_" + std::to_string(i + 1);
    e["graph"] = ModuleGraph();
    completed.push_back(e);
  }
  // Starts from the batch as answered and swaps the expands, so any other member of the batch is
  // sent back too.
  json::object batch = vdrp.body.at("batch").as_object();
  batch["expands"] = completed;
  const Answer a = Post(kExpandPath, json::object{{"batch", batch}, {"outputs", Outputs(true)}});
  ASSERT_EQ(a.status, 200);
  // Both expands answer into one list of results, so objects from either root are looked up in one
  // set.
  const std::set<std::string> ids = ResourceIds(a.body.as_object());
  for (const char* kept : {"E-Bike Drive Layout", "Drive Axis Systems", "Motor Axis",
                           "Battery Axis", "Hub Motor", "Main Frame"}) {
    EXPECT_TRUE(ids.count(ObjectId(kept))) << kept;
  }
  EXPECT_FALSE(ids.count(ObjectId("Frame Stress Model")));
  const json::array& summaries = a.body.at("expands").as_array();
  ASSERT_EQ(summaries.size(), 2u);
  // The summaries follow the order of the expands and repeat the caller's labels, which is how a
  // caller matches each summary to its root.
  EXPECT_EQ(summaries[0].at("label"), "Expand_Root_1");
  EXPECT_EQ(summaries[1].at("paths"), 2);
}

TEST_F(ServicesTest, LimitsMarkTheAnswerPartial) {
  // Neither a graph nor a filter condition is given; both are optional.
  json::object expand{{"root", {{"physical_id", sample::RootId()}}},
                      {"parameters", {{"limit_max_path", 1}, {"limit_timeout_in_ms", 120000}}}};
  Answer a = Post(kExpandPath, json::object{{"batch", {{"expands", json::array{expand}}}},
                                            {"outputs", Outputs(true)}});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body.at("partial"), true);
  EXPECT_EQ(a.body.at("expands").at(0).at("stopped_by"), "limit_max_path");
  EXPECT_EQ(PathsOf(a.body.as_object()).size(), 1u);

  // Replaces the earlier parameters, so the path limit is gone and time alone can stop the walk.
  // Zero milliseconds are used up at once. The request below leaves "outputs" out as well, which
  // is allowed.
  expand["parameters"] = {{"limit_timeout_in_ms", 0}};
  a = Post(kExpandPath, json::object{{"batch", {{"expands", json::array{expand}}}}});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body.at("partial"), true);
  EXPECT_EQ(a.body.at("expands").at(0).at("stopped_by"), "limit_timeout_in_ms");
}

TEST_F(ServicesTest, ResolutionAnswersKnownObjectsRelationsAndFilters) {
  const Answer a = Post(
      "/resources/platform/objects/resolve",
      json::object{{"physicalids", json::array{sample::RootId(), "00000000000000000000000000000000",
                                               sample::AllPartsFilterId()}}});
  ASSERT_EQ(a.status, 200);
  const json::array& objects = a.body.at("objects").as_array();
  // Three identifiers were asked and two come back: the unknown one is left out without a
  // placeholder, so the filter, asked third, stands at index 1. Callers must match answers by
  // "physicalid", not by position.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].at("physicalid"), sample::RootId().c_str());
  EXPECT_EQ(objects[0].at("type"), "Assembly");
  EXPECT_EQ(objects[0].at("name"), "E-Bike");
  // Saved filters resolve, so that the filters of a root come back as identifiers.
  EXPECT_EQ(objects[1].at("physicalid"), sample::AllPartsFilterId().c_str());
  EXPECT_EQ(objects[1].at("type"), "AdvancedFilter");
  EXPECT_EQ(objects[1].at("name"), "ALL-PARTS");

  // The attributes asked: those each has, in the order asked; a filter has none.
  const Answer asked =
      Post("/resources/platform/objects/resolve",
           json::object{
               {"physicalids", json::array{sample::ObjectId("Fork"), sample::AllPartsFilterId()}},
               {"attributes", json::array{"material", "weight", "discipline"}}});
  ASSERT_EQ(asked.status, 200);
  // Compared as text because the order counts here, and comparing two JSON objects would ignore
  // it. The fork has no "weight", so that name is missing and not null.
  EXPECT_EQ(json::serialize(asked.body.at("objects").at(0).at("attributes")),
            R"({"material":"Steel","discipline":"Mechanical"})");
  // Asking for attributes gives every answered object the member, empty if it has none of them;
  // without the request the member is absent altogether.
  EXPECT_EQ(asked.body.at("objects").at(1).at("attributes"), json::object());
  EXPECT_FALSE(objects[0].as_object().contains("attributes"));

  // A large body without a JSON content type is read all the same.
  json::array many(20000, json::value(sample::RootId()));
  const Answer big =
      PostPlain("/resources/platform/objects/resolve", json::object{{"physicalids", many}});
  ASSERT_EQ(big.status, 200);
  EXPECT_EQ(big.body.at("objects").as_array().size(), many.size());

  // Relations (instances) resolve too: the expand answers them as items.
  const json::object answer = RunFilter(sample::AllPartsFilterId(), "internal", false);
  json::array relations;
  for (const json::value& item : answer.at("results").as_array()) {
    // Reading "kind" without testing for it works because this run asked for no paths; a path item
    // would make at() throw.
    if (item.at("kind") == "relation") relations.push_back(item.at("resourceid"));
  }
  ASSERT_FALSE(relations.empty());
  const Answer r =
      Post("/resources/platform/objects/resolve", json::object{{"physicalids", relations}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.at("objects").as_array().size(), relations.size());
  EXPECT_EQ(r.body.at("objects").at(0).at("type"), "VPMInstance");
}

struct BadRequest {
  std::string method, path, body;
  int status;
  // A negative value means that no position is checked; 0 is a real one, the first character of
  // the condition.
  long position = -1;  // of a condition error, when one is expected
};

TEST_F(ServicesTest, BadRequestsGetJsonErrors) {
  const std::string api = kFilterApi;
  const std::string convert =
      "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec?filterId=";
  const std::string root = sample::RootId();
  // Opens the batch, the list and one expand, and closes just the root, ending with a comma. Each
  // case that uses it has to supply a further member and then the closing brackets.
  const std::string expandOf = R"({"batch":{"expands":[{"root":{"physical_id":")" + root + R"("},)";
  // Positions count characters from 0 within the condition. "type:Part AND" has 13 characters and
  // lacks its right side, so the error stands at 13, the end; "(NOT(type:Part)" lacks a
  // parenthesis after its 15; a lone ")" is wrong at 0. Those last two are written with the
  // delimiter j, as the )" inside them would end a plain raw string.
  const std::vector<BadRequest> cases = {
      {"POST", api + "retrieveFiltersForRoots", "not json", 400},
      {"POST", api + "retrieveFiltersForRoots", R"({"a":1})", 400},
      {"POST", api + "retrieveFiltersForRoots", R"([1])", 400},
      {"GET", api + "getFilterFromId", "", 400},
      {"GET", api + "getFilterFromId?filterId=UNKNOWN", "", 404},
      {"GET", api + "getFilterFromId?filterId='%20OR%201=1%20--", "", 404},
      {"GET", convert + sample::AllPartsFilterId() + "&usage=Internal", "", 400},
      {"GET", convert + "UNKNOWN&usage=internal", "", 404},
      {"POST", api + "getFilterForExpand", "{}", 400},
      {"POST", api + "getFilterForExpand", R"({"filter":{},"referencedObject":{}})", 400},
      {"POST", api + "getFilterForExpand",
       R"({"filter":{"id":"UNKNOWN"},"referencedObject":{"identifier":"R"}})", 404},
      {"POST", api + "getFilterForExpand",
       R"({"filter":{"condition":"type:Part AND"},"referencedObject":{"identifier":"R"}})", 400,
       13},
      {"POST", api + "getFilterForExpand",
       R"({"filter":{"condition":"x"},"referencedObjects":[{"identifier":"R"}]})", 400},
      {"POST", api + "getVDRPExpandSpec", R"({"filter":{"condition":"x"},"referencedObjects":[]})",
       400},
      {"POST", api + "getVDRPExpandSpec", R"({"filter":{"condition":"x"},"referencedObjects":[1]})",
       400},
      {"POST", kExpandPath, "[", 400},
      {"POST", kExpandPath, "{}", 400},
      {"POST", kExpandPath, R"({"batch":{"expands":[{}]}})", 400},
      {"POST", kExpandPath, R"({"batch":{"expands":[{"root":{"physical_id":"UNKNOWN"}}]}})", 404},
      {"POST", kExpandPath,
       expandOf + R"j("graph":{"descending_condition_object":{"uql":"(NOT(type:Part)"}}}]}})j", 400,
       15},
      {"POST", kExpandPath, expandOf + R"j("filter_condition":{"uql":")"}}]}})j", 400, 0},
      {"POST", kExpandPath, expandOf + R"("parameters":{"limit_max_path":"3"}}]}})", 400},
      {"POST", kExpandPath, expandOf + R"("x":1}]},"outputs":{"format":"tree"}})", 400},
      {"POST", "/cvservlet/progressiveexpand/v2?output_format=xml", expandOf + R"("x":1}]}})", 400},
      {"POST", "/resources/platform/objects/resolve", "{}", 400},
      {"POST", "/resources/platform/objects/resolve", R"({"physicalids":[null]})", 400},
      {"POST", "/resources/platform/objects/resolve", R"({"physicalids":[],"attributes":"a"})",
       400},
      {"POST", "/resources/platform/objects/resolve", R"({"physicalids":[],"attributes":[1]})",
       400},
      {"GET", "/no/such/service", "", 404},
      {"GET", "/resources/platform/objects/resolve", "", 404},
  };
  for (const BadRequest& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    // The body is a std::string, which picks the overload that sends it as it is. For a GET it is
    // not used.
    const Answer a = c.method == "GET" ? Get(c.path) : Post(c.path, c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.contentType, "application/json");
    // Stops the test before the lookups below, which would throw on a body that is not an object.
    ASSERT_TRUE(a.body.is_object()) << a.body;
    EXPECT_TRUE(a.body.at("error").is_string());
    if (c.position >= 0) {
      EXPECT_EQ(a.body.at("position"), c.position) << a.body;
      EXPECT_TRUE(a.body.as_object().contains("member"));
    }
  }
  // The server is still there.
  EXPECT_EQ(Get(api + "getFilterFromId?filterId=" + sample::AllPartsFilterId()).status, 200);
}

TEST_F(ServicesTest, ServesConcurrentRequests) {
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, so each thread can add to its own element
  // without a lock.
  std::vector<std::size_t> counts(6);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // The index is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([t, &counts] {
      for (int i = 0; i < 5; ++i) {
        counts[t] += PathsOf(RunFilter(sample::AllPartsFilterId(), "internal", true)).size();
      }
    });
  }
  // The counts may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  // Five runs of a filter with twelve paths make 60 for each thread; a run that lost or mixed up
  // an answer would change the sum.
  for (std::size_t c : counts) EXPECT_EQ(c, 5u * 12u);
}

TEST(ReferenceServer, RefusesAMissingDatabaseAndABusyPort) {
  advfilter_test::TempDir folder;
  // A missing database is refused on construction, while a busy port shows up no earlier than
  // Start, as the second server below demonstrates.
  EXPECT_THROW(ReferenceServer({folder.File("missing.db"), "127.0.0.1", 0, false}),
               std::runtime_error);
  CreateSampleDatabase(folder.File("sample.db"));
  ReferenceServer first({folder.File("sample.db"), "127.0.0.1", 0, false});
  first.Start();
  EXPECT_GT(first.Port(), 0);
  EXPECT_EQ(first.Url(), "http://127.0.0.1:" + std::to_string(first.Port()));
  // Given the port that the first server really took, not 0, so the two must collide. The first is
  // still running at this point, which the check depends on.
  ReferenceServer second({folder.File("sample.db"), "127.0.0.1", first.Port(), false});
  EXPECT_THROW(second.Start(), std::runtime_error);
  first.Stop();
  first.Stop();  // twice is harmless
}

}  // namespace
}  // namespace refserver
