// The command-line host: global options, identifiers on the command line, and the run of one
// operation that ends in the result document (cli/output/).
#pragma once

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli/output/module_output.h"
#include "cli/output/result_document.h"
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
  std::string format = "json";
};

// Adds the global options to the program; they are accepted before or after the command.
void AddGlobalOptions(CLI::App& app, GlobalOptions& options);
// Hands the global options to the platform (session arguments, security context, ...). The
// environment stands in for an absent --url (ADVFILTER_URL) and --tenant (ADVFILTER_TENANT).
// Throws UsageError for a tenant or security context holding CR or LF and for a usage log that
// cannot be written.
void ApplyGlobalOptions(const GlobalOptions& options);
// The session argument "Url" that the options give: the flag, else ADVFILTER_URL, else none.
std::optional<std::string> EffectiveUrl(const GlobalOptions& options);
// One example command line for a command's --help.
void SetExample(CLI::App& command, const std::string& example);

// "" is the null identifier, a text holding '/' a composite one, any other text a simple one.
VakPLMID ParseIdentifier(const std::string& text);

// Reads a file ("-": standard input); throws UsageError when it cannot.
std::string ReadInput(const std::string& path);
// Parses a JSON object; throws UsageError naming `what` when the text is not one.
boost::json::object ParseObject(const std::string& text, const std::string& what);

boost::json::value IdentifierJson(const VakPLMID& id);
boost::json::array IdentifiersJson(const VakListValVakPLMID& ids);

// Runs one operation of the module for a command. Created once the command line has been read
// whole and right before the operation: it refuses what cannot work (an output or log file that
// cannot be written, a header value holding CR or LF, a format the command does not have) with a
// UsageError before anything is sent, hands the options to the platform, records the HTTP
// exchanges and points standard output at standard error until Finish.
class OperationRun {
 public:
  // `listsOutputs`: the command returns identifier lists (the tree, csv, count and dot formats
  // apply); `needsServer`: the operation asks the server.
  OperationRun(const GlobalOptions& options, bool listsOutputs = true, bool needsServer = true);
  ~OperationRun();
  OperationRun(const OperationRun&) = delete;
  OperationRun& operator=(const OperationRun&) = delete;

  // Adds the exchanges, writes the document in the chosen format to the output file or standard
  // output, and on failure the likely cause on standard error; returns the exit status.
  int Finish(ResultDocument& document);

 private:
  const GlobalOptions& options_;
  bool needsServer_;
  int outputFd_ = -1;
  std::unique_ptr<StandardOutputAside> aside_;
};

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
