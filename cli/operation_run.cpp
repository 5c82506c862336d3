/*
 * Carries one operation from its checked options to its exit status. The constructor refuses
 * option combinations, applies the options, opens the output file and starts recording the HTTP
 * exchanges; the command then runs, and Finish completes the document, explains a failure and
 * passes it to Write. The progress line, the transfer feedback and the redirected standard output
 * are shared state that must be taken down in order, before the document is written. WriteRefusal
 * serves errors that reach the program's entry point as a UsageError, without needing a run
 * object.
 */
#include "cli/operation_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/output/failure_cause.h"
#include "cli/page/result_page.h"
#include "platform/text/printable.h"
#include "platform/transport/http_outcome.h"

namespace advfilter_cli {

using vak_text::Printable;

// The checks of the format come first, so a refused combination throws before any option reaches
// the platform or an output file is opened: "--format html" with a command that lists identifiers
// only ends here.
OperationRun::OperationRun(const GlobalOptions& options, RunSettings settings)
    : options_(options), settings_(std::move(settings)), progress_(!options.quiet) {
  const DocumentKind kind = settings_.document;
  const bool drawsResult = kind == DocumentKind::kFilterResult || kind == DocumentKind::kComparison;
  const bool levelsOfPaths =
      kind == DocumentKind::kIdentifierLists || kind == DocumentKind::kFilterResult;
  if (options.format == "html" && !drawsResult) {
    throw UsageError{"--format html goes with execute, open and compare"};
  }
  if (options.format == "digest" && kind != DocumentKind::kFilterResult) {
    throw UsageError{"--format digest goes with execute and open"};
  }
  if (!ListsIdentifiers() && IsDocumentFormat(options.format)) {
    throw UsageError{"--format " + options.format +
                     " goes with execute, open, filters, infos and left-out"};
  }
  if ((options.depth || options.maxNodes) && !TakesLimits(options.format)) {
    throw UsageError{"--depth and --max-nodes go with --format tree and --format dot"};
  }
  if (options.csvLevels && (options.format != "csv" || !levelsOfPaths)) {
    throw UsageError{"--csv-levels goes with --format csv on execute, open, filters and infos"};
  }
  ApplyGlobalOptions(options);
  vakhost::SetResolutionAttributes(settings_.attributes);
  about_.command = options.command;
  about_.url = EffectiveUrl(options);
  about_.started = StartTime();
  about_.version = "advfilter " ADVFILTER_VERSION;
  // "-" means standard output and leaves output_ empty. A path is opened now, so that one that
  // cannot be written fails before the operation runs.
  if (options.output && *options.output != "-") {
    std::string why;
    output_ = OutputFile::Open(*options.output, why);
    if (!output_) throw UsageError{why};
  }
  vakhost::ClearStructure();
  // Starts after the last refusal above; EndTransfers turns it off again.
  vakhost::RecordHttpExchanges(true);
  // Relations are kept for dot alone, the one format for which Finish asks for them.
  feedback_ = std::make_unique<TransferFeedback>(
      progress_,
      FeedbackOptions{settings_.objects == ObjectUse::kOpened, /*keepLineBetweenTransfers=*/true,
                      /*keepRelations=*/options.format == "dot"});
  aside_ = std::make_unique<StandardOutputAside>(progress_);
}

// Takes down in the reverse order of construction. After Finish the resets do nothing; they matter
// when an exception ends the run early.
OperationRun::~OperationRun() {
  aside_.reset();
  feedback_.reset();
  progress_.Clear();
}

// Starts a new line first when the progress line has left the cursor in the middle of one.
void OperationRun::Say(const std::string& line) {
  std::fflush(stderr);
  // The line may quote the server (an error body, a partial mark): printable, so one line.
  progress_.Write((progress_.AtLineStart() ? "advfilter: " : "\nadvfilter: ") + Printable(line) +
                  "\n");
}

// The document's copy lacks the "warning: " prefix. PutAbout copies the list, so a warning must
// come before Finish to be in the document.
void OperationRun::Warn(const std::string& line) {
  Say("warning: " + line);
  warnings_.push_back(Printable(line));
}

// Needs feedback_ alive for the filter's name, so it must run before EndTransfers. Roots already
// set by the command are kept; otherwise they come from "roots", or else from "root".
void OperationRun::PutAbout(ResultDocument& doc) {
  if (about_.roots.empty()) {
    // The roots of the result, by name.
    const auto add = [this](const VakPLMID& id) {
      if (id.IsNull()) return;
      about_.roots.push_back(id.Name().empty() ? id.ToString(0).str() : std::string(id.Name()));
    };
    if (const ResultDocument::Member* roots = doc.Find("roots");
        roots && roots->kind == ResultDocument::Member::Kind::kIdentifiers) {
      roots->ForEachIdentifier(add);
    } else if (const ResultDocument::Member* root = doc.Find("root");
               root && root->kind == ResultDocument::Member::Kind::kIdentifier) {
      add(root->id);
    }
  }
  if (feedback_ && !about_.filterId.empty() && about_.filterTitle.empty()) {
    // The specification that the server gave for the filter names it.
    const NamedFilter named = feedback_->SpecifiedFilter();
    // A specification with another id describes a different filter, and its title must not be
    // given to this one. A name already known is kept.
    if (named.id.empty() || named.id == about_.filterId) {
      if (about_.filterName.empty()) about_.filterName = named.name;
      about_.filterTitle = named.title;
    }
  }
  doc.PutAbout(AboutJson(about_));
  if (!warnings_.empty()) {
    boost::json::array list;
    for (const std::string& w : warnings_) list.emplace_back(w);
    doc.Put("warnings", std::move(list));
  }
}

// Retries the events that the log did not take, one JSON line each, and forgets them only when all
// were written and the file closed without error.
bool OperationRun::UsageLogTookEverything() {
  if (!options_.usageLog) return true;
  const std::vector<vakhost::UsageEvent> kept = vakhost::RecordedUsageEvents();
  if (kept.empty()) return true;
  // The usage service keeps what its log refused; writing it here tells why the log refused it.
  std::string lines;
  for (const vakhost::UsageEvent& e : kept) lines += vakhost::UsageEventJson(e) + "\n";
  const int fd =
      ::open(options_.usageLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    OutputSink out(fd);
    out.Write(lines);
    if (!out.Flush()) error = out.Error();
    // Closing can be the first step to report a failed write; an earlier error is kept, as it came
    // first.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error == 0) {
    vakhost::ClearRecordedUsageEvents();
    return true;
  }
  Say("cannot write the usage log " + *options_.usageLog + ": " + std::strerror(error));
  return false;
}

// What the feedback holds is copied out before EndTransfers destroys it. The cause of a failure is
// sought from the most certain to the most general: the command's known cause if nothing was sent,
// a refused graph condition if the last answer was 400, then the likely cause.
int OperationRun::Finish(ResultDocument& doc, const OwnFormats& own) {
  aside_.reset();
  doc.SetAttributes(settings_.attributes);
  PutAbout(doc);
  const std::string refusedRequest = feedback_ ? feedback_->RefusedRequest() : std::string();
  if (feedback_ && options_.format == "dot") {  // dot draws them when there are no paths
    std::vector<ResultDocument::Relation> structure;
    for (const AnswerRelation& r : feedback_->Relations()) {
      structure.push_back({VakPLMID::FromPhysicalId(r.from), VakPLMID::FromPhysicalId(r.relation),
                           VakPLMID::FromPhysicalId(r.to)});
    }
    doc.PutStructure(std::move(structure));
  }
  const std::vector<vakhost::HttpExchange> exchanges = EndTransfers();
  doc.PutExchanges(exchanges);
  if (doc.Refused()) {
    const ResultDocument::Member* cause = doc.Find("cause");
    if (cause && cause->value.is_string()) Say(std::string(cause->value.get_string()));
  } else if (doc.rc() < 0) {
    std::optional<std::string> cause;
    if (exchanges.empty() && !settings_.knownCause.empty()) cause = settings_.knownCause;
    if (!cause && !exchanges.empty() && exchanges.back().status == 400) {
      cause = GraphConditionCause(exchanges.back(), refusedRequest, settings_.graph);
    }
    if (!cause) {
      const ResultDocument::Member* errors = doc.Find("errors");
      cause = LikelyCause(exchanges, errors ? errors->value : boost::json::value(),
                          EffectiveUrl(options_), settings_.server == ServerUse::kAsked, doc.rc());
    }
    Say(*cause);
    doc.Put("cause", boost::json::string(Printable(*cause)));  // the line as shown, for scripts
  }
  return Write(
      doc.rc(),
      [&](OutputSink& out, const FormatLimits& limits, bool toTerminal) {
        if (options_.format == "html") {
          // A command's own writer comes next and returns false for a format it leaves to the
          // common writer; a refusal never reaches it.
          page::WriteResultPage(doc, out);
        } else if (doc.Refused() || !own || !own(doc, options_.format, out, toTerminal)) {
          WriteInFormat(doc, options_.format, out, limits, toTerminal);
        }
      },
      doc.Refused());
}

// The exchanges are copied before recording stops, and the warnings wait until the progress line
// is cleared.
std::vector<vakhost::HttpExchange> OperationRun::EndTransfers() {
  aside_.reset();
  feedback_.reset();
  progress_.Clear();
  std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  for (const std::string& line : PartialWarnings(exchanges)) Say(line);
  return exchanges;
}

// Returns 2 for a refusal or a failure to write, 1 for a negative rc, and 0 otherwise: rc 1 gives
// 0, rc -1 gives 1. If the usage log fails, no document is written.
int OperationRun::Write(int rc, const DocumentWriter& write, bool refused) {
  if (!UsageLogTookEverything()) return 2;
  std::fflush(stderr);
  // Only a run that succeeded replaces the output file: a failed one leaves it as it was and
  // its document goes to standard output, as `sort -o` and a compiler's -o do.
  if (output_ && (refused || rc < 0)) {
    output_->Abandon();
    output_.reset();
  }

  // The sink writes to the descriptor itself, so text still buffered in stdout would otherwise
  // come out after the document.
  std::fflush(stdout);
  const int fd = output_ ? output_->Fd() : STDOUT_FILENO;
  const bool toTerminal = ::isatty(fd) == 1;
  // --force-terminal lifts the size bound only; the writers are still told that they write to a
  // terminal.
  const bool terminal = toTerminal && !options_.forceTerminal;
  OutputSink out(fd, terminal ? kTerminalDocumentLimit : 0);
  FormatLimits limits;
  if (options_.depth) limits.depth = static_cast<std::size_t>(*options_.depth);
  if (options_.maxNodes) limits.maxNodes = static_cast<std::size_t>(*options_.maxNodes);
  limits.csvLevels = options_.csvLevels;
  write(out, limits, toTerminal);
  const bool written = out.Flush();
  const std::string where = output_ ? output_->Path() : "the standard output";
  if (out.Refused()) {
    if (output_) output_->Abandon();
    std::string hint = "write it to a file with -o FILE";
    if (ListsIdentifiers()) hint += ", count it with --format count";
    if (TakesLimits(options_.format)) hint += ", draw less of it with --depth N or --max-nodes N";
    Say("the result document is over " + std::to_string(kTerminalDocumentLimit >> 20) +
        " MiB, too much for a terminal: " + hint + ", or pass --force-terminal");
    return 2;
  }
  std::string why = out.Error() ? std::strerror(out.Error()) : "";
  // The file is replaced only once the whole document was flushed; a failed commit fills in the
  // reason.
  if (written && output_ && !output_->Commit(why)) {
    Say("cannot write " + where + ": " + why);
    return 2;
  }
  if (!written) {
    if (output_) output_->Abandon();
    Say("cannot write " + where + ": " + why);
    return 2;
  }
  if (refused) return 2;
  return rc >= 0 ? 0 : 1;
}

// Writes to standard output even when -o was given, and always returns 2. The format may not have
// been checked yet, so an unknown one falls back to json.
int WriteRefusal(const GlobalOptions& options, const UsageError& error) {
  std::fprintf(stderr, "advfilter: %s\n", error.message.c_str());
  std::fflush(stderr);
  ResultDocument doc = ResultDocument::Refusal(Printable(error.message));
  About about;
  about.command = options.command;
  about.url = EffectiveUrl(options);
  about.started = StartTime();
  about.version = "advfilter " ADVFILTER_VERSION;
  doc.PutAbout(AboutJson(about));
  PutCandidates(doc, error);
  OutputSink out(STDOUT_FILENO);
  if (options.format == "html") {
    page::WriteResultPage(doc, out);
  } else {
    WriteInFormat(doc, IsFormat(options.format) ? options.format : "json", out, {},
                  ::isatty(STDOUT_FILENO) == 1);
  }
  out.Flush();
  return 2;
}

// The count can exceed the list, which is bounded: 20 names listed out of 57 found give
// "candidates_count" 57.
void PutCandidates(ResultDocument& doc, const UsageError& error) {
  if (error.candidates.empty() && error.candidateCount == 0) return;
  doc.Put("candidates", error.candidates);
  doc.Put("candidates_count", error.candidateCount);
}

}  // namespace advfilter_cli
