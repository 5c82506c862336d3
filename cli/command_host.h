// The command-line host: global options, identifiers on the command line, and the run of one
// operation that ends in the result document (cli/output/).
#pragma once

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli/graph_condition.h"
#include "cli/output/about.h"
#include "cli/output/formats.h"
#include "cli/output/module_output.h"
#include "cli/output/output_file.h"
#include "cli/output/result_document.h"
#include "cli/output/sink.h"
#include "cli/terminal/progress_line.h"
#include "cli/transfer_feedback.h"
#include "platform/data/collections.h"
#include "platform/data/json.h"
#include "platform/data/plmid.h"
#include "platform/session/error_monitor.h"

namespace advfilter_cli {

// A command line that cannot run: one line on standard error, exit status 2. `document`: the
// command line was read and what it names failed (a file that cannot be read or is past its
// bound, a filter name that matches none or several): a document with "rc": null and "cause"
// (and the "candidates" of a name) goes to standard output too, in the format asked.
struct UsageError {
  UsageError(std::string text, bool withDocument = false)  // NOLINT: a line is one
      : message(std::move(text)), document(withDocument) {}
  UsageError(std::string text, boost::json::array named, std::size_t count)
      : message(std::move(text)),
        document(true),
        candidates(std::move(named)),
        candidateCount(count) {}

  std::string message;
  bool document = false;
  boost::json::array candidates;   // with `document`, for a filter name looked up
  std::size_t candidateCount = 0;  // how many there are (the list holds at most a bound of them)
};

struct GlobalOptions {
  std::string command;  // the command given ("execute", ...), once the command line was read
  std::optional<std::string> url;
  std::optional<std::string> tenant;
  std::optional<std::string> securityContext;
  std::optional<std::string> settingsDir;
  std::optional<std::string> usageLog;
  long timeoutMs = 180000;
  std::optional<std::string> maxAnswer;  // the answer limit, as written (SIZE)
  std::optional<std::string> output;
  std::string format = "json";
  // --depth and --max-nodes, for the formats that take them.
  std::optional<long> depth;
  std::optional<long> maxNodes;
  bool compressed = false;     // ask for compressed answers (--compressed)
  bool csvLevels = false;      // csv: a row per level of each path
  bool quiet = false;          // no progress line
  bool forceTerminal = false;  // a document of any size to a terminal
};

// Adds the global options to the program; they are accepted before or after the command.
void AddGlobalOptions(CLI::App& app, GlobalOptions& options);
// Hands the global options to the platform (session arguments, security context, ...). The
// environment stands in for an absent --url (ADVFILTER_URL), --tenant (ADVFILTER_TENANT) and
// --max-answer (ADVFILTER_MAX_ANSWER), and ADVFILTER_COMPRESSED for an absent --compressed.
// Throws UsageError for a tenant or security context holding a control character (CR, LF,
// \x01, DEL, ...), for a usage log that
// cannot be written, for a size that is not one and for an ADVFILTER_COMPRESSED that is not a
// yes or a no.
void ApplyGlobalOptions(const GlobalOptions& options);
// The session argument "Url" that the options give: the flag, else ADVFILTER_URL, else none.
std::optional<std::string> EffectiveUrl(const GlobalOptions& options);
// Which of the global options a command takes, for its --help.
enum class GlobalsTaken {
  kDocument,      // a result document in every format: --url, -o, --format, --depth, ...
  kPrecondition,  // json or compact; --url for a filter given by name
  kLocal,         // json or compact, no server
  kDemo,          // -o and -q
  kNone,
};
// The footer of a command's --help: the global options it takes, then one example command line.
void SetExample(CLI::App& command, const std::string& example,
                GlobalsTaken globals = GlobalsTaken::kDocument);

// "" is the null identifier, a text holding '/' a composite one, any other text a simple one.
VakPLMID ParseIdentifier(const std::string& text);

// The most that an input file (a specification, an options object, probe calls) may hold: an
// endless one (/dev/zero) is refused rather than read until memory runs out.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// A file ("-": standard input) read piece by piece, at most `limit` bytes in all. Throws
// UsageError with the system's reason when it cannot be read (a folder is named as such), and
// naming the limit once the file holds more.
class InputReader {
 public:
  InputReader(const std::string& path, std::size_t limit);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Up to `size` bytes into `buffer`; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);
  // "the standard input", or the file's path.
  const std::string& Name() const { return name_; }

 private:
  [[noreturn]] void TooLarge() const;

  std::string name_;
  std::size_t limit_;
  std::size_t read_ = 0;
  int fd_ = -1;
};

// Reads a whole file ("-": standard input) as InputReader does.
std::string ReadInput(const std::string& path, std::size_t limit = kMaxInputBytes);
// A JSON object read by the module's own reader (the depth and numbers it takes from a server);
// throws UsageError naming `what`, the reason and the offset, when the text is not one.
VakOmxJsonObject ReadJsonObject(const std::string& text, const std::string& what);

// ReadJsonObject's object as Boost.JSON's.
boost::json::object ParseObject(const std::string& text, const std::string& what);

boost::json::value IdentifierJson(const VakPLMID& id);
boost::json::array IdentifiersJson(const VakListValVakPLMID& ids);

// What a command's operation is like, for OperationRun.
struct RunSettings {
  // The command returns identifier lists (the tree, csv, count and dot formats apply).
  bool listsOutputs = true;
  // The operation asks the server.
  bool needsServer = true;
  // The graph conditions given as options, to map the server's words about them back.
  GraphShorthands graph;
  // The operation opens objects in the session, which learns their structure from the answers.
  bool learnStructure = false;
  // Its csv may give a row per level of a path (--csv-levels).
  bool levelsOfPaths = true;
  // The command returns a filter's result (--format html draws it).
  bool drawsResult = false;
  // The cause of a failure known before the run, told when the operation failed without a
  // request.
  std::string knownCause;
  // A command's own drawing of its document in some formats: writes it and returns true, or
  // returns false for the common one (WriteInFormat).
  std::function<bool(const ResultDocument& doc, const std::string& format, OutputSink& out,
                     bool toTerminal)>
      writer;

  // An operation that returns no identifier lists and asks no server.
  static RunSettings Local() {
    RunSettings s;
    s.listsOutputs = false;
    s.needsServer = false;
    return s;
  }
  // A filter operation with the graph conditions given.
  static RunSettings Filter(GraphShorthands graph, bool opens, std::string knownCause = "") {
    RunSettings s;
    s.graph = std::move(graph);
    s.learnStructure = opens;
    s.drawsResult = true;
    s.knownCause = std::move(knownCause);
    return s;
  }
};

// Runs one operation of the module for a command. Created once the command line has been read
// whole and right before the operation: it refuses what cannot work (an output or log file that
// cannot be written, a header value holding a control character, a format the command does not
// have) with a
// UsageError before anything is sent, hands the options to the platform, records the HTTP
// exchanges, shows the progress line on a terminal and points standard output at standard error
// until Finish.
class OperationRun {
 public:
  OperationRun(const GlobalOptions& options, RunSettings settings = {});
  ~OperationRun();
  OperationRun(const OperationRun&) = delete;
  OperationRun& operator=(const OperationRun&) = delete;

  // Adds the exchanges, writes the document in the chosen format to the output file or standard
  // output, and on failure the likely cause on standard error; returns the exit status.
  int Finish(ResultDocument& document);

  // The same in two steps, for a command that writes a document of its own: EndTransfers ends
  // the progress line and the recording and returns the exchanges made (warning of partial
  // answers); Write then writes what `write` gives to the output and returns the exit status
  // for `rc`.
  // `toTerminal`: the output is a terminal (csv then shows control characters escaped).
  using DocumentWriter =
      std::function<void(OutputSink& out, const FormatLimits& limits, bool toTerminal)>;
  std::vector<vakhost::HttpExchange> EndTransfers();
  // A failed run (`rc` negative, or `refused`: exit status 2 after the command line was read)
  // leaves the output file as it was and writes to standard output.
  int Write(int rc, const DocumentWriter& write, bool refused = false);

  // One line of the host on standard error, on a line of its own.
  void Say(const std::string& line);
  // A warning: its line on standard error now, and in the document's "warnings".
  void Warn(const std::string& line);
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // What the transfers of the run have shown so far (null before the run's transfers).
  const TransferFeedback* Feedback() const { return feedback_.get(); }

  // What the result is ("about"): the command, the server, the start time and the version are
  // set here; the command adds the filter and the roots where it knows them.
  About& Described() { return about_; }
  // "about" (and "warnings" when there are some) as the document gets them.
  void PutAbout(ResultDocument& doc);

 private:
  // Exit status 2 when the usage log did not take every event.
  bool UsageLogTookEverything();

  const GlobalOptions& options_;
  RunSettings settings_;
  std::unique_ptr<OutputFile> output_;
  ProgressLine progress_;
  std::unique_ptr<TransferFeedback> feedback_;
  std::unique_ptr<StandardOutputAside> aside_;
  About about_;
  std::vector<std::string> warnings_;
};

// Writes the document of a refusal after the command line was read (UsageError::document) to
// standard output in the format asked, after its line on standard error; returns 2.
int WriteRefusal(const GlobalOptions& options, const UsageError& error);
// "candidates" and "candidates_count" of a refused filter name, when it has them.
void PutCandidates(ResultDocument& doc, const UsageError& error);

// Documents larger than this are not written to a terminal unless --force-terminal is given.
inline constexpr std::size_t kTerminalDocumentLimit = std::size_t{8} << 20;

// Commands: each adds its subcommand; the callback returns the exit status.
using Runner = std::function<int()>;
void AddFiltersCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddOpenCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddExecuteCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddInfosCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddPreconditionCommand(CLI::App& app, GlobalOptions& options, Runner& run);
void AddProbeCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// left-out: what the default exclusions and the given conditions left out of a filter's result.
void AddLeftOutCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// serve and generate: the reference server and its synthetic databases.
void AddServeCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// demo: the module's operations against the reference server on the bundled sample.
void AddDemoCommand(CLI::App& app, GlobalOptions& options, Runner& run);
// compare: two results path by path (cli/compare/).
void AddCompareCommand(CLI::App& app, GlobalOptions& options, Runner& run);

}  // namespace advfilter_cli
