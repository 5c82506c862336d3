// The command-line host: global options, identifiers on the command line, and the result
// document that every command writes.
#pragma once

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "platform/data/collections.h"
#include "platform/data/plmid.h"
#include "platform/session/error_monitor.h"

namespace advfilter_cli {

// A command line that cannot run: one line on standard error, exit status 2.
struct UsageError {
  std::string message;
};

struct GlobalOptions {
  std::optional<std::string> url;
  std::optional<std::string> tenant;
  std::optional<std::string> securityContext;
  std::optional<std::string> settingsDir;
  std::optional<std::string> usageLog;
  long timeoutMs = 180000;
  std::optional<std::string> output;
};

// Adds the global options to the program; they are accepted before or after the command.
void AddGlobalOptions(CLI::App& app, GlobalOptions& options);
// Hands the global options to the platform (session arguments, security context, ...).
void ApplyGlobalOptions(const GlobalOptions& options);

// "" is the null identifier, a text holding '/' a composite one, any other text a simple one.
VakPLMID ParseIdentifier(const std::string& text);

// Reads a file ("-": standard input); throws UsageError when it cannot.
std::string ReadInput(const std::string& path);
// Parses a JSON object; throws UsageError naming `what` when the text is not one.
boost::json::object ParseObject(const std::string& text, const std::string& what);

boost::json::value IdentifierJson(const VakPLMID& id);
boost::json::array IdentifiersJson(const VakListValVakPLMID& ids);

// The result document: "rc", "rc_hex", the outputs of the command, then "errors".
class ResultDocument {
 public:
  explicit ResultDocument(int rc);
  void Put(std::string_view key, boost::json::value value);
  void PutErrors(const VakIAdpErrorMonitor& monitor);
  std::string Text() const;
  const boost::json::object& Json() const { return doc_; }
  int rc() const { return rc_; }

 private:
  int rc_;
  boost::json::object doc_;
};

// Writes the document to the output file or standard output; returns the exit status.
int Finish(const ResultDocument& document, const GlobalOptions& options);

// Commands: each adds its subcommand; the callback returns the exit status.
using Runner = std::function<int()>;
void AddFiltersCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddOpenCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddExecuteCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddInfosCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddPreconditionCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddProbeCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// serve and generate: the reference server and its synthetic databases.
void AddServeCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// demo: the module's operations against the reference server on the bundled sample.
void AddDemoCommand(CLI::App& app, GlobalOptions& options, Runner& run);

}  // namespace advfilter_cli
