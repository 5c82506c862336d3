// The run of one operation of the module for a command, from the checks of its command line to
// the result document written in the chosen format (cli/output/).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/global_options.h"
#include "cli/graph_condition.h"
#include "cli/output/about.h"
#include "cli/output/formats.h"
#include "cli/output/module_output.h"
#include "cli/output/output_file.h"
#include "cli/output/result_document.h"
#include "cli/output/sink.h"
#include "cli/terminal/progress_line.h"
#include "cli/transfer_feedback.h"
#include "platform/host/host.h"

namespace advfilter_cli {

// What a command's document holds, which tells the formats it takes.
enum class DocumentKind {
  // An operation's return values: json and compact (probe, precondition).
  kValues,
  // Identifier lists: also jsonl, tree, csv with --csv-levels, count and dot (filters, infos).
  kIdentifierLists,
  // A filter's result: the formats of identifier lists and html (execute, open).
  kFilterResult,
  // A report on a result, not a result: the formats of identifier lists without --csv-levels
  // nor html (left-out).
  kReport,
  // Two results compared: the formats of identifier lists without --csv-levels, and html
  // (compare).
  kComparison,
};

// Whether the operation asks the server (a failure without a URL then names the missing one).
enum class ServerUse { kAsked, kNotAsked };

// Whether the operation opens objects in the session, which then learns their structure from
// the answers.
enum class ObjectUse { kRead, kOpened };

// What a command's operation is like, for OperationRun.
struct RunSettings {
  DocumentKind document = DocumentKind::kIdentifierLists;
  ServerUse server = ServerUse::kAsked;
  ObjectUse objects = ObjectUse::kRead;
  // The graph conditions given as options, to map the server's words about them back.
  GraphShorthands graph = {};
  // The cause of a failure known before the run, told when the operation failed without a
  // request.
  std::string knownCause = {};
  // The attributes that the resolution asks for (--attribute), which the document then shows.
  std::vector<std::string> attributes = {};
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

  // A command's own drawing of its document in some formats: writes it and returns true, or
  // returns false for the common one (WriteInFormat).
  using OwnFormats = std::function<bool(const ResultDocument& doc, const std::string& format,
                                        OutputSink& out, bool toTerminal)>;

  // Adds the exchanges, writes the document in the chosen format (`own`'s where it draws it) to
  // the output file or standard output, and on failure the likely cause on standard error;
  // returns the exit status.
  int Finish(ResultDocument& document, const OwnFormats& own = {});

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
  // What the transfers of the run have shown so far (null once they ended).
  const TransferFeedback* Feedback() const { return feedback_.get(); }

  // What the result is ("about"): the command, the server, the start time and the version are
  // set here; the command adds the filter and the roots where it knows them.
  About& Described() { return about_; }
  // "about" (and "warnings" when there are some) as the document gets them.
  void PutAbout(ResultDocument& doc);

 private:
  // Exit status 2 when the usage log did not take every event.
  bool UsageLogTookEverything();
  bool ListsIdentifiers() const { return settings_.document != DocumentKind::kValues; }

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

}  // namespace advfilter_cli
