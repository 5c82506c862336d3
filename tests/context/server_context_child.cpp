// A child process for the tenant rule, which is fixed once per process:
//
//   server_context_child URL SCRIPT
//
// follows SCRIPT, a list of actions separated by ';':
//   tenant=T / notenant   set or remove the session argument "tenant"
//   zq=V / nozq           set or unset ZQ_ONLINE_INSTANCE
//   sc=C                  set the security context
//   send                  retrieve a filter specification from URL
//   race                  eight threads retrieve one at once
//   resolve               resolve an object that the session does not know, as the platform does
// Exit status 0, or 2 for a command line or an action it does not know.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "execution/filter_spec.h"
#include "platform/host/host.h"
#include "platform/transport/resolution.h"

namespace {

void Send() {
  const VakOmxJsonObject options;
  oru_detail::GetPFSFromFilterId(VakPLMID::FromPhysicalId("F1"), options);
}

void Resolve() {
  VakPLMIDTable table;
  VakPLMID_Any key;
  key.FromString("UNKNOWN");
  table.Insert(key, VakPLMID_Null);
  VakAdpQueryPLMIDByPhysicalId(kVakQueryByPhysicalIdMode, table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: server_context_child URL SCRIPT\n");
    return 2;
  }
  vakhost::SetSessionArgument("Url", argv[1]);
  std::stringstream actions(argv[2]);
  std::string action;
  while (std::getline(actions, action, ';')) {
    const std::string::size_type eq = action.find('=');
    const std::string name = action.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : action.substr(eq + 1);
    if (name == "tenant") {
      vakhost::SetSessionArgument("tenant", value);
    } else if (name == "notenant") {
      vakhost::RemoveSessionArgument("tenant");
    } else if (name == "zq") {
      setenv("ZQ_ONLINE_INSTANCE", value.c_str(), 1);
    } else if (name == "nozq") {
      unsetenv("ZQ_ONLINE_INSTANCE");
    } else if (name == "sc") {
      vakhost::SetSecurityContext(value);
    } else if (name == "send") {
      Send();
    } else if (name == "resolve") {
      Resolve();
    } else if (name == "race") {
      std::vector<std::thread> threads;
      for (int i = 0; i < 8; ++i) threads.emplace_back(Send);
      for (auto& t : threads) t.join();
    } else {
      std::fprintf(stderr, "unknown action %s\n", action.c_str());
      return 2;
    }
  }
  return 0;
}
