// Runs a saved filter with the advanced-filter module and prints what came back: the result
// code, the filter's roots, the filtered objects, every error reported with its text, and the
// HTTP exchanges that the call made.
//
//   execute_filter URL FILTER_ID [OPTIONS]
//
// URL is the PLM server (the session argument "Url"), FILTER_ID the physical identifier of the
// saved filter, OPTIONS the options object as JSON text. Exit status 0 on success, 1 when the
// filter failed, 2 for a wrong command line. The module prints its own failure line on
// standard output too.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/data/json.h"
#include "platform/host/host.h"
#include "platform/session/error_monitor.h"
#include "platform/session/msg_catalog.h"
#include "services/OruNextGenFilterServices.h"

namespace {

void PrintIdentifiers(const char* title, const VakListValVakPLMID& ids) {
  std::printf("%s: %d\n", title, ids.Size());
  for (const VakPLMID& id : ids) {
    const std::string physicalId(id.PhysicalId());
    const std::string type(id.Type());
    const std::string name(id.Name());
    std::printf("  %s %s \"%s\"\n", physicalId.c_str(), type.c_str(), name.c_str());
  }
}

// Each error as its key, its parameter and the text that the message catalogue gives for it.
void PrintErrors(const VakIAdpErrorMonitor& monitor) {
  const std::vector<VakAdpError> errors = monitor.Errors();
  std::printf("errors: %zu\n", errors.size());
  for (const VakAdpError& error : errors) {
    const VakUnicodeString text = VakMsgCatalog::BuildMessage(
        error.catalog.c_str(), error.key.c_str(), &error.parameter, 1, VakUnicodeString(), nullptr);
    std::printf("  %s (%s): %s\n", error.key.c_str(), error.parameter.ConvertToChar(),
                text.ConvertToChar());
  }
}

// Each request of the call: method, URL, and the HTTP status or the transport's error; for an
// error status, the start of the server's answer.
void PrintExchanges(const std::vector<vakhost::HttpExchange>& exchanges) {
  std::printf("exchanges: %zu\n", exchanges.size());
  for (const vakhost::HttpExchange& e : exchanges) {
    std::printf("  %s %s: ", e.method.c_str(), e.url.c_str());
    if (e.status == 0) {
      std::printf("%s\n", e.transportError.c_str());
    } else if (e.status / 100 == 2) {
      std::printf("%ld\n", e.status);
    } else {
      std::printf("%ld %s\n", e.status, e.bodyStart.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: execute_filter URL FILTER_ID [OPTIONS]\n");
    return 2;
  }
  VakOmxJsonObject options;
  if (argc == 4 && options.LoadFromString(VakOmxUTF8String(argv[3])) < 0) {
    std::fprintf(stderr, "execute_filter: OPTIONS is not a JSON object\n");
    return 2;
  }

  // What the host sets up before it calls the module: the server's address, and where the
  // installed message texts are. A tenant ("tenant") and the security context of the
  // connection would be set here too.
  vakhost::SetSessionArgument("Url", argv[1]);
  vakhost::SetResourceDirectories({ADVFILTER_RESOURCES_DIR});

  vakhost::RecordHttpExchanges(true);  // for this thread, from now on
  VakIAdpErrorMonitor monitor;
  VakListValVakPLMID roots;
  VakListValVakPLMID objects;
  const int rc = OruNextGenFilterServices::ExecuteFilter(VakPLMID::FromPhysicalId(argv[2]), roots,
                                                         objects, &monitor, options);

  std::printf("rc = 0x%08X\n", static_cast<unsigned int>(rc));
  PrintIdentifiers("roots", roots);
  PrintIdentifiers("objects", objects);
  PrintErrors(monitor);
  PrintExchanges(vakhost::RecordedHttpExchanges());
  return rc < 0 ? 1 : 0;
}
