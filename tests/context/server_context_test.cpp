/*
 * Checks what the session contributes to a request: the server address, the standard header lines
 * and the encoding of query values. Header tests run against servers that record what reaches
 * them, so the assertions are about what was sent rather than internal state. Session arguments
 * are shared by the whole process, so the tests that set them here remove them again at the end.
 * The tenant rule is driven by a table instead: a row gives the environment and script of one
 * child process, and the recorded headers are compared with the row's lists, request by request.
 */
#include "context/server_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/transport/resolution.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_server.h"
#include "tests/support/raw_server.h"

namespace {

using advfilter_test::FixtureServer;
using advfilter_test::RawServer;
using advfilter_test::RecordedRequest;
using advfilter_test::Reply;
using advfilter_test::RunChild;

constexpr char kSpecPath[] = "/resources/FilterInternal/Filter/convertFilterIdSpecToPublicSpec";

// The module's requests and the platform's resolution carry the same four lines, in order, after
// the client's own.
TEST(StandardHeaders, FourLinesInOrderAfterTheClientsOwnForEveryRequest) {
  constexpr char kResolve[] = "/resources/platform/objects/resolve";
  RawServer server(
      {{"/x", RawServer::Framed("{}")}, {kResolve, RawServer::Framed(R"({"objects":[]})")}});
  // The resolution call further down takes no address, so the server has to be known to the
  // session before it.
  vakhost::SetSessionArgument("Url", server.Url());
  vakhost::SetSessionArgument("tenant", "acme");
  vakhost::SetSecurityContext("VPLMProjectLeader.Company Name.Default");
  {
    VakHttpClient client(nullptr, 1, 1);
    oru_detail::AddStandardHeaders(client);
    char* response = nullptr;
    ASSERT_EQ(client.Get((server.Url() + "/x").c_str(), 1, &response, nullptr, nullptr), 0);
    // Get hands over a buffer that the caller releases with free.
    std::free(response);
  }
  VakPLMIDTable table;
  VakPLMID_Any key;
  key.FromString("UNKNOWN");
  table.Insert(key, VakPLMID_Null);
  // The server's answer names no object, which is still no failure: only a negative status would
  // be.
  EXPECT_GE(VakAdpQueryPLMIDByPhysicalId(kVakQueryByPhysicalIdMode, table), 0);
  vakhost::RemoveSessionArgument("tenant");
  vakhost::RemoveSessionArgument("Url");
  vakhost::SetSecurityContext("");

  const std::vector<std::string> heads = server.Heads();
  ASSERT_EQ(heads.size(), 2u);
  for (const std::string& head : heads) {
    // The leading line break ties the match to the start of a line, and one search text for all
    // four lines fixes both their order and that nothing stands between them. The last two have no
    // space after the colon.
    EXPECT_NE(head.find("\r\nAccept: application/json\r\n"
                        "Content-Type: application/json\r\n"
                        "SecurityContext:VPLMProjectLeader.Company Name.Default\r\n"
                        "tenant:acme\r\n"),
              std::string::npos)
        << head;
    // A client's default Accept line beside the module's own would give the request two of them.
    EXPECT_EQ(head.find("Accept: */*"), std::string::npos) << head;
  }
  EXPECT_NE(heads[1].find(std::string("POST ") + kResolve), std::string::npos) << heads[1];
}

TEST(ServerUrl, StatusAndTextOfTheArgument) {
  // Starts with old text, so the failed read below shows that the output is emptied and not left
  // as it was.
  VakUnicodeString url = "stale";
  vakhost::RemoveSessionArgument("Url");
  EXPECT_LT(oru_detail::ReadServerUrl(url), 0);
  EXPECT_EQ(url, "");
  // An argument that is present but empty is a success with an empty text, unlike the missing one
  // above.
  vakhost::SetSessionArgument("Url", "");
  EXPECT_EQ(oru_detail::ReadServerUrl(url), 0);
  EXPECT_EQ(url, "");
  vakhost::SetSessionArgument("Url", "http://plm.example:8080/enovia/");
  EXPECT_EQ(oru_detail::ReadServerUrl(url), 0);
  EXPECT_EQ(url, "http://plm.example:8080/enovia/");
  vakhost::RemoveSessionArgument("Url");
}

TEST(EncodeQueryValue, KeepsUnreservedAndEncodesEveryOtherByte) {
  // A space becomes %20, not '+', so a literal '+' has to become %2B. Bytes are encoded one by one
  // with two uppercase digits: the two-byte letter gives %C3%A9 and the line feed %0A.
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"5D3B1A0F00004C1C5F0B2A7D00000011", "5D3B1A0F00004C1C5F0B2A7D00000011"},
      {"a b&c#d?e%f", "a%20b%26c%23d%3Fe%25f"},
      {"x=1+y/z", "x%3D1%2By%2Fz"},
      {"\xC3\xA9\n", "%C3%A9%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oru_detail::EncodeQueryValue(VakUnicodeString(c.in)).str(), c.out) << c.in;
  }
}

// The tenant cache is fixed once per process, so each scenario runs in a process of its own:
// server_context_child (tests/context/server_context_child.cpp) follows the scenario's script.
struct Scenario {
  const char* name;
  const char* zq;  // null: undefined in the child
  const char* script;
  std::vector<std::string> tenants;           // header value of each request, in order
  std::vector<std::string> securityContexts;  // the same for "SecurityContext"
};

TEST(Tenant, RulesAndCacheEachInAProcessOfItsOwn) {
  // With T at the start, "tenant=acme;send;zq=U;notenant;send" gives acme, then U: the first send
  // had the argument and did not read the variable, so U is the first value read. In
  // "send;zq=U;send" the first send already fixed T.
  const Scenario scenarios[] = {
      {"no argument, no variable", nullptr, "send", {"OnPremise"}, {"preferred"}},
      {"no argument, variable", "T", "send", {"T"}, {"preferred"}},
      {"variable defined but empty", "", "send", {"OnPremise"}, {"preferred"}},
      {"argument wins over the variable", "T", "tenant=acme;send", {"acme"}, {"preferred"}},
      {"empty argument gives the default", "T", "tenant=;send", {"OnPremise"}, {"preferred"}},
      {"variable read once",
       "T",
       "send;zq=U;send;nozq;send",
       {"T", "T", "T"},
       {"preferred", "preferred", "preferred"}},
      {"variable read only when first needed",
       "T",
       "tenant=acme;send;zq=U;notenant;send",
       {"acme", "U"},
       {"preferred", "preferred"}},
      {"argument read on every call",
       "T",
       "send;tenant=acme;send;notenant;send",
       {"T", "acme", "T"},
       {"preferred", "preferred", "preferred"}},
      {"security context of each request",
       nullptr,
       "sc=Ctx.A;send;sc=;send",
       {"OnPremise", "OnPremise"},
       {"Ctx.A", "preferred"}},
      {"concurrent first calls", "T", "race", std::vector<std::string>(8, "T"),
       std::vector<std::string>(8, "preferred")},
      {"the platform's resolution follows the same rule",
       "T",
       "resolve;zq=U;send;tenant=acme;resolve",
       {"T", "T", "acme"},
       {"preferred", "preferred", "preferred"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A server per scenario, so the recorded requests are those of this script alone.
    FixtureServer server;
    server.Answer("GET", kSpecPath, Reply{200, R"({"filter":{}})"});
    server.ServeResolution({});
    std::map<std::string, std::string> env;
    std::vector<std::string> unset{"DEBUG_AdvFilter"};
    if (s.zq) {
      env["ZQ_ONLINE_INSTANCE"] = s.zq;
    } else {
      // Removed by name, since a value in the tester's own environment could otherwise reach the
      // child.
      unset.push_back("ZQ_ONLINE_INSTANCE");
    }
    const auto child = RunChild({SERVER_CONTEXT_CHILD_PATH, server.Url(), s.script}, env, unset);
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;

    const std::vector<RecordedRequest> requests = server.Requests();
    // Guards the indexing below, which takes one expected tenant and one security context per
    // request.
    ASSERT_EQ(requests.size(), s.tenants.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const RecordedRequest& r = requests[i];
      EXPECT_EQ(r.headers.count("tenant"), 1u);
      EXPECT_EQ(r.Header("tenant"), s.tenants[i]) << "request " << i + 1;
      EXPECT_EQ(r.headers.count("SecurityContext"), 1u);
      EXPECT_EQ(r.Header("SecurityContext"), s.securityContexts[i]) << "request " << i + 1;
      EXPECT_EQ(r.Header("Accept"), "application/json");
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
  }
}

}  // namespace
