#include "cli/command_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/output/failure_cause.h"
#include "cli/output/formats.h"
#include "cli/output/sink.h"
#include "platform/host/host.h"

namespace advfilter_cli {

namespace {

std::optional<std::string> FlagOrEnvironment(const std::optional<std::string>& flag,
                                             const char* variable) {
  if (flag) return flag;
  if (const char* value = std::getenv(variable)) return std::string(value);
  return std::nullopt;
}

void RefuseLineBreaks(const std::optional<std::string>& value, const char* what) {
  if (value && value->find_first_of("\r\n") != std::string::npos) {
    throw UsageError{std::string(what) + " must not hold a line break (CR or LF)"};
  }
}

std::string SystemError() { return std::strerror(errno); }

}  // namespace

void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  auto text = [&app](const char* name, std::optional<std::string>& target, const char* help,
                     const char* type) {
    app.add_option_function<std::string>(
           name, [&target](const std::string& v) { target = v; }, help)
        ->type_name(type);
  };
  text("--url", o.url, "Server URL (session argument \"Url\"); default: $ADVFILTER_URL", "URL");
  text("--tenant", o.tenant, "Tenant (session argument \"tenant\"); default: $ADVFILTER_TENANT",
       "TEXT");
  text("--security-context", o.securityContext, "Security context of the connection", "TEXT");
  text("--settings-dir", o.settingsDir, "Folder of the user setting repositories", "DIR");
  text("--usage-log", o.usageLog, "File that receives each usage event as one JSON line", "FILE");
  text("-o,--output", o.output, "Write the result document to FILE", "FILE");
  app.add_option("--timeout-ms", o.timeoutMs,
                 "Total time-out of one HTTP request in milliseconds (default 180000)")
      ->type_name("MS")
      ->check(CLI::Range(1L, 2147483647L));
  app.add_option("--format", o.format,
                 "Output of execute, open, filters and infos: json (default), compact, tree, "
                 "csv, count or dot")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"json", "compact", "tree", "csv", "count", "dot"}));
}

std::optional<std::string> EffectiveUrl(const GlobalOptions& o) {
  return FlagOrEnvironment(o.url, "ADVFILTER_URL");
}

void ApplyGlobalOptions(const GlobalOptions& o) {
  const std::optional<std::string> url = EffectiveUrl(o);
  const std::optional<std::string> tenant = FlagOrEnvironment(o.tenant, "ADVFILTER_TENANT");
  RefuseLineBreaks(tenant, "the tenant");
  RefuseLineBreaks(o.securityContext, "the security context");
  if (o.usageLog) {
    const int fd = ::open(o.usageLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
      throw UsageError{"cannot write the usage log " + *o.usageLog + ": " + SystemError()};
    ::close(fd);
  }
  if (url) vakhost::SetSessionArgument("Url", *url);
  if (tenant) vakhost::SetSessionArgument("tenant", *tenant);
  vakhost::SetSecurityContext(o.securityContext.value_or(""));
  if (o.settingsDir) vakhost::SetSettingsDirectory(*o.settingsDir);
  if (o.usageLog) vakhost::SetUsageLog(*o.usageLog);
  vakhost::HttpSettings http = vakhost::GetHttpSettings();
  http.totalTimeoutMs = o.timeoutMs;
  vakhost::SetHttpSettings(http);
}

void SetExample(CLI::App& command, const std::string& example) {
  command.footer("Example:\n  " + example + "\n");
}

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

boost::json::object ParseObject(const std::string& text, const std::string& what) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) throw UsageError{what + " is not JSON: " + ec.message()};
  if (!v.is_object()) throw UsageError{what + " is not a JSON object"};
  return std::move(v.get_object());
}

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

OperationRun::OperationRun(const GlobalOptions& options, bool listsOutputs, bool needsServer)
    : options_(options), needsServer_(needsServer) {
  if (!listsOutputs && IsDocumentFormat(options.format)) {
    throw UsageError{"--format " + options.format + " goes with execute, open, filters and infos"};
  }
  ApplyGlobalOptions(options);
  if (options.output) {
    outputFd_ = ::open(options.output->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outputFd_ < 0) throw UsageError{"cannot write " + *options.output + ": " + SystemError()};
  }
  vakhost::RecordHttpExchanges(true);
  aside_ = std::make_unique<StandardOutputAside>();
}

OperationRun::~OperationRun() {
  aside_.reset();
  if (outputFd_ >= 0) ::close(outputFd_);
}

int OperationRun::Finish(ResultDocument& doc) {
  aside_.reset();
  const std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  doc.PutExchanges(exchanges);
  for (const std::string& line : PartialWarnings(exchanges)) {
    std::fprintf(stderr, "advfilter: %s\n", line.c_str());
  }
  if (doc.rc() < 0) {
    const ResultDocument::Member* errors = doc.Find("errors");
    const std::string cause = LikelyCause(exchanges, errors ? errors->value : boost::json::value(),
                                          EffectiveUrl(options_), needsServer_, doc.rc());
    std::fprintf(stderr, "advfilter: %s\n", cause.c_str());
  }
  std::fflush(stderr);

  std::fflush(stdout);
  OutputSink out(outputFd_ >= 0 ? outputFd_ : STDOUT_FILENO);
  WriteInFormat(doc, options_.format, out);
  bool written = out.Flush();
  if (outputFd_ >= 0) {
    written = ::close(outputFd_) == 0 && written;
    outputFd_ = -1;
  }
  if (!written) {
    std::fprintf(stderr, "advfilter: cannot write %s\n",
                 options_.output ? options_.output->c_str() : "the standard output");
    return 2;
  }
  return doc.rc() >= 0 ? 0 : 1;
}

}  // namespace advfilter_cli
