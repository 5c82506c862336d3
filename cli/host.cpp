/*
 * Holds what the commands share around an operation: global options, input reading, identifier
 * parsing and the result document. Global options are stored during parsing and reach the host
 * only through ApplyGlobalOptions, so that call belongs between parsing and the operation that
 * relies on them. Afterwards a command fills a ResultDocument from its return code, and Finish
 * writes it and derives the exit code. Bad input is thrown as UsageError, while a failed write of
 * the output file is reported by Finish itself.
 */
#include "cli/host.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/pretty_json.h"
#include "platform/host/host.h"
#include "platform/session/msg_catalog.h"

namespace advfilter_cli {

// The callbacks hold references into `o`, so it must stay alive and in place until the command
// line is parsed.
void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  auto text = [&app](const char* name, std::optional<std::string>& target, const char* help) {
    app.add_option_function<std::string>(
           name, [&target](const std::string& v) { target = v; }, help)
        ->type_name("TEXT");
  };
  text("--url", o.url, "Server URL (session argument \"Url\")");
  text("--tenant", o.tenant, "Tenant (session argument \"tenant\")");
  text("--security-context", o.securityContext, "Security context of the connection");
  text("--settings-dir", o.settingsDir, "Folder of the user setting repositories");
  text("--usage-log", o.usageLog, "File that receives each usage event as one JSON line");
  text("-o,--output", o.output, "Write the result document to FILE");
  app.add_option("--timeout-ms", o.timeoutMs, "Total time-out of one HTTP request")
      ->check(CLI::PositiveNumber);
}

void ApplyGlobalOptions(const GlobalOptions& o) {
  if (o.url) vakhost::SetSessionArgument("Url", *o.url);
  if (o.tenant) vakhost::SetSessionArgument("tenant", *o.tenant);
  // Set on each call, to an empty text when the option is absent, whereas the optional settings
  // around it are left as they are.
  vakhost::SetSecurityContext(o.securityContext.value_or(""));
  if (o.settingsDir) vakhost::SetSettingsDirectory(*o.settingsDir);
  if (o.usageLog) vakhost::SetUsageLog(*o.usageLog);
  // Reads the current settings, changes one field and writes them back, so that the other HTTP
  // settings keep their values.
  vakhost::HttpSettings http = vakhost::GetHttpSettings();
  http.totalTimeoutMs = o.timeoutMs;
  vakhost::SetHttpSettings(http);
}

// An empty text gives the null identifier, a text without a slash a simple one. Otherwise each
// slash separates two parts and empty parts are kept: "a/b" gives two parts, and "a/" gives "a"
// and an empty one.
VakPLMID ParseIdentifier(const std::string& text) {
  if (text.empty()) return VakPLMID_Null;
  if (text.find('/') == std::string::npos) return VakPLMID::FromPhysicalId(text);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('/', start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return VakPLMID::Composite(std::move(parts));
}

// Standard input is read to its end, so a second "-" in the same run finds nothing left. Files are
// opened as binary to keep their bytes unchanged, and an empty file gives an empty text.
std::string ReadInput(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError{"cannot read " + path};
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

// The error_code form of parse is used so that a syntax error becomes a UsageError naming `what`,
// not an exception of Boost.
boost::json::object ParseObject(const std::string& text, const std::string& what) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) throw UsageError{what + " is not JSON: " + ec.message()};
  if (!v.is_object()) throw UsageError{what + " is not a JSON object"};
  return std::move(v.get_object());
}

// A null identifier becomes a JSON null. IdentifiersJson relies on this to keep one entry per
// identifier, in the same positions as the list.
boost::json::value IdentifierJson(const VakPLMID& id) {
  if (id.IsNull()) return nullptr;
  return boost::json::object{{"physicalid", id.ToString(0).str()},
                             {"type", std::string(id.Type())},
                             {"name", std::string(id.Name())}};
}

boost::json::array IdentifiersJson(const VakListValVakPLMID& ids) {
  boost::json::array out;
  out.reserve(static_cast<std::size_t>(ids.Size()));
  for (const VakPLMID& id : ids) out.push_back(IdentifierJson(id));
  return out;
}

ResultDocument::ResultDocument(int rc) : rc_(rc) {
  char hex[16];
  // The cast shows a negative code as its 32-bit pattern: -1 becomes 0xFFFFFFFF. That is 10
  // characters and a terminator, which fits the 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(rc));
  doc_["rc"] = rc;
  doc_["rc_hex"] = hex;
}

// An existing key is replaced. Putting "rc" would change the text only, since the exit code comes
// from `rc_`.
void ResultDocument::Put(std::string_view key, boost::json::value value) {
  doc_[key] = std::move(value);
}

// The message is built from the catalog with the error's single parameter. Without errors the
// document still gets an empty "errors" array.
void ResultDocument::PutErrors(const VakIAdpErrorMonitor& monitor) {
  boost::json::array errors;
  for (const VakAdpError& e : monitor.Errors()) {
    const VakUnicodeString message = VakMsgCatalog::BuildMessage(
        e.catalog.c_str(), e.key.c_str(), &e.parameter, 1, VakUnicodeString(), nullptr);
    errors.push_back(boost::json::object{{"key", e.key},
                                         {"catalog", e.catalog},
                                         {"parameter", e.parameter.str()},
                                         {"severity", e.severity},
                                         {"message", message.str()}});
  }
  doc_["errors"] = std::move(errors);
}

std::string ResultDocument::Text() const { return PrettyJson(doc_) + "\n"; }

// Returns 0 for a return code of zero or more and 1 for a negative one. A failed write to the
// output file returns 2, whatever the operation's code was.
int Finish(const ResultDocument& document, const GlobalOptions& options) {
  const std::string text = document.Text();
  if (options.output) {
    std::ofstream out(*options.output, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, because buffered text may fail to reach the disk only when it is
    // flushed.
    out.close();
    if (!out) {
      std::fprintf(stderr, "advfilter: cannot write %s\n", options.output->c_str());
      return 2;
    }
  } else {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return document.rc() >= 0 ? 0 : 1;
}

}  // namespace advfilter_cli
