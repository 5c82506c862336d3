/*
 * Checks GetPFSFromFilterId against a fixture server: which request it sends for an identifier and
 * options, and which object it returns for each kind of reply. The fixture points the session
 * argument "Url" at its own server, and TargetOf runs one retrieval and hands back the request
 * line with the result. The session argument and the debug level live outside the fixture, so the
 * first is removed after each test and the last test copes with either state of the second.
 */
#include <gtest/gtest.h>

#include <string>

#include "context/diagnostics.h"
#include "execution/filter_spec.h"
#include "platform/host/host.h"
#include "tests/support/fixture_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::Reply;
using advfilter_test::StdoutCapture;

constexpr char kPath[] = "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec";
// Compared with ToString output below, so it has to stay in that compact form, without spaces.
constexpr char kOkSpec[] = R"({"filter":{"kind":"expand"},"referencedObject":{"physicalid":"R1"}})";

VakOmxJsonObject Options(const std::string& json) {
  VakOmxJsonObject options;
  options.LoadFromString(VakOmxUTF8String(json.c_str()));
  return options;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own server and
// an empty request list.
class FilterSpecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vakhost::SetSessionArgument("Url", server_.Url());
    server_.Answer("GET", kPath, Reply{200, kOkSpec});
  }
  // The argument would otherwise outlive the server and leave a dead URL to the next test.
  void TearDown() override { vakhost::RemoveSessionArgument("Url"); }

  // The request target of one retrieval, and its result.
  std::string TargetOf(const VakPLMID& id, const VakOmxJsonObject& options,
                       VakOmxJsonObject* result = nullptr) {
    // Cleared before the call and not after it, so a test can still inspect the recorded request
    // once TargetOf returns.
    server_.ClearRequests();
    VakOmxJsonObject got = oru_detail::GetPFSFromFilterId(id, options);
    if (result) *result = got;
    const auto requests = server_.Requests();
    // "none" also stands for two or more requests, so a repeated or additional call fails the
    // comparison as well.
    return requests.size() == 1 ? requests[0].method + " " + requests[0].target : "none";
  }

  FixtureServer server_;
};

// The match is exact and case-sensitive: "External", an empty text and the number 7 all fall back
// to internal, without an error.
TEST_F(FilterSpecTest, UsageValueOfTheOptions) {
  const struct {
    const char* options;
    const char* usage;
  } cases[] = {
      {"{}", "internal"},
      {R"({"usage":"internal"})", "internal"},
      {R"({"usage":"external"})", "external"},
      {R"({"usage":"binaryOnly"})", "binaryOnly"},
      {R"({"usage":"BinaryOnly"})", "internal"},
      {R"({"usage":"External"})", "internal"},
      {R"({"usage":""})", "internal"},
      {R"({"usage":7})", "internal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetOf(VakPLMID::FromPhysicalId("5D3B1A0F00004C1C"), Options(c.options)),
              std::string("GET ") + kPath + "?filterId=5D3B1A0F00004C1C&usage=" + c.usage)
        << c.options;
  }
}

TEST_F(FilterSpecTest, IdentifierIsOneEncodedQueryValue) {
  const VakOmxJsonObject none;
  // An identifier that would otherwise add a parameter of its own and cut the query.
  EXPECT_EQ(TargetOf(VakPLMID::FromPhysicalId("a b&usage=external#x"), none),
            std::string("GET ") + kPath + "?filterId=a%20b%26usage%3Dexternal%23x&usage=internal");
  // The percent sign is itself encoded, so "100%?" travels as 100%25%3F and the question mark
  // can't be taken for a delimiter.
  EXPECT_EQ(TargetOf(VakPLMID::FromPhysicalId("100%?"), none),
            std::string("GET ") + kPath + "?filterId=100%25%3F&usage=internal");
  // Not simple: still sent, with an empty value.
  EXPECT_EQ(TargetOf(VakPLMID::Composite({"A", "B"}), none),
            std::string("GET ") + kPath + "?filterId=&usage=internal");
}

TEST_F(FilterSpecTest, CarriesTheStandardHeaders) {
  TargetOf(VakPLMID::FromPhysicalId("F1"), VakOmxJsonObject());
  const auto requests = server_.Requests();
  // ASSERT stops the test here, because requests[0] must not be read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_TRUE(requests[0].HasHeader("SecurityContext"));
  EXPECT_TRUE(requests[0].HasHeader("tenant"));
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(FilterSpecTest, ResultIsTheParsedObjectOrEmpty) {
  const VakPLMID id = VakPLMID::FromPhysicalId("F1");
  const VakOmxJsonObject none;
  VakOmxJsonObject result;
  TargetOf(id, none, &result);
  EXPECT_EQ(result.ToString().str(), kOkSpec);

  // The two error replies carry a valid spec, so an empty result there proves that the status
  // decides and not the body. Two objects in a row give nothing, not the first of them.
  const struct {
    const char* name;
    Reply reply;
  } unusable[] = {
      {"empty object", Reply{200, "{}"}},
      {"not JSON", Reply{200, "<html>busy</html>"}},
      {"an array", Reply{200, "[{\"filter\":{}}]"}},
      {"two objects", Reply{200, "{\"a\":1}{\"b\":2}"}},
      {"server error", Reply{500, kOkSpec}},
      {"not found", Reply{404, kOkSpec}},
  };
  for (const auto& c : unusable) {
    server_.Queue("GET", kPath, c.reply);
    // Proves that a request went out, so the empty result comes from the reply. As result still
    // holds the spec from the first retrieval, IsEmpty also shows that it was overwritten.
    EXPECT_EQ(TargetOf(id, none, &result).substr(0, 4), "GET ") << c.name;
    EXPECT_TRUE(result.IsEmpty()) << c.name;
  }
}

TEST_F(FilterSpecTest, NoServerGivesAnEmptyResult) {
  const VakPLMID id = VakPLMID::FromPhysicalId("F1");
  int port = 0;
  {
    // The inner scope destroys this server before its port is used, leaving a port on which it no
    // longer listens.
    FixtureServer gone;
    port = gone.Port();
  }
  vakhost::SetSessionArgument("Url", "http://127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(oru_detail::GetPFSFromFilterId(id, VakOmxJsonObject()).IsEmpty());

  // Without the argument the URL is only the service path: nothing reaches any server.
  vakhost::RemoveSessionArgument("Url");
  EXPECT_TRUE(oru_detail::GetPFSFromFilterId(id, VakOmxJsonObject()).IsEmpty());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FilterSpecTest, ServerUrlIsConcatenatedAsItIs) {
  // The service path begins with a slash of its own, so this URL gives a target that starts with
  // two.
  vakhost::SetSessionArgument("Url", server_.Url() + "/");
  EXPECT_EQ(TargetOf(VakPLMID::FromPhysicalId("F1"), VakOmxJsonObject()),
            std::string("GET /") + kPath + "?filterId=F1&usage=internal");
}

// The program runs with DEBUG_AdvFilter=2; this retrieval may be the first of its process.
TEST_F(FilterSpecTest, UrlDumpOnlyOnceTheLevelHasBeenRead) {
  const VakPLMID id = VakPLMID::FromPhysicalId("F1");
  const std::string line = " >> URL: " + server_.Url() + kPath + "?filterId=F1&usage=internal\n";
  // -1 is the level before InitDebug has run. If something in this process has already run it, the
  // silent half can't be observed and is skipped.
  if (oru_detail::DebugLevel() == -1) {
    StdoutCapture before;
    oru_detail::GetPFSFromFilterId(id, VakOmxJsonObject());
    EXPECT_EQ(before.Finish(), "");
  }
  // From here on the level is set, and the same retrieval must print exactly the one URL line.
  oru_detail::InitDebug();
  StdoutCapture after;
  oru_detail::GetPFSFromFilterId(id, VakOmxJsonObject());
  EXPECT_EQ(after.Finish(), line);
}

}  // namespace
