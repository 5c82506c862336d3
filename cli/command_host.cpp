/*
 * Turns the global options into platform settings and carries one command's operation from its
 * first checks to the exit status. ApplyGlobalOptions checks flags and environment values, then
 * hands them over; the OperationRun constructor calls it, opens the output file and starts the
 * recording of HTTP exchanges. After the operation, Finish completes the document from what the
 * transfer feedback gathered, ends the transfers and passes a drawing function to Write, which
 * picks the destination and the exit status. Input that cannot be used is thrown as UsageError,
 * and WriteRefusal can draw such an error as a document without an OperationRun. InputReader and
 * the JSON helpers serve commands that read files.
 */
#include "cli/command_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

#include "cli/arguments.h"
#include "cli/output/failure_cause.h"
#include "cli/output/formats.h"
#include "cli/output/sink.h"
#include "cli/page/result_page.h"
#include "platform/host/host.h"
#include "platform/text/printable.h"
#include "platform/transport/http_outcome.h"

namespace advfilter_cli {

using vak_text::Printable;

namespace {

std::optional<std::string> FlagOrEnvironment(const std::optional<std::string>& flag,
                                             const char* variable) {
  // A flag that was given wins even when its text is empty; a variable that is set but empty
  // likewise counts as given and yields "".
  if (flag) return flag;
  if (const char* value = std::getenv(variable)) return std::string(value);
  return std::nullopt;
}

// A header value holding a control character (CR and LF among them) would be refused by the
// server or split the request's head: it is refused before anything is sent.
void RefuseControlCharacters(const std::optional<std::string>& value, const char* what) {
  // An absent value passes, so callers can hand over an optional without testing it first.
  if (!value) return;
  for (std::size_t i = 0; i < value->size(); ++i) {
    // As a plain signed char, a byte from 0x80 up would be negative and fail the test below;
    // unsigned, the bytes of UTF-8 text pass.
    const auto c = static_cast<unsigned char>((*value)[i]);
    if (c >= 0x20 && c != 0x7f) continue;
    const bool lineBreak = c == '\r' || c == '\n';
    char shown[8];
    std::snprintf(shown, sizeof shown, "\\x%02X", c);
    // The byte position counts from 1: a tenant of "ab" and a line feed is reported with "\n at
    // byte 3".
    throw UsageError{std::string(what) + " must not hold a " +
                     (lineBreak ? "line break (CR or LF)" : "control character") + " (" +
                     (c == '\r'   ? "\\r"
                      : c == '\n' ? "\\n"
                                  : shown) +
                     " at byte " + std::to_string(i + 1) + ")"};
  }
}

// Reads errno, so it must be called before another system call can change it.
std::string SystemError() { return std::strerror(errno); }

// A size in bytes: digits, then optionally K, M, G or T (powers of 1024; "KiB", "kB" and "K"
// alike); at least 1. Nothing when the text is not one.
std::optional<std::size_t> ParseSize(const std::string& text) {
  std::size_t at = 0;
  unsigned long long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    // Tests before multiplying, so the sum cannot wrap: 18446744073709551615 is still taken
    // (1844674407370955161 with digit 5), while a last digit 6 is refused.
    if (value > (~0ull - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++at;
  }
  // No digit at the start means no size, so "G", "-1" and " 5" all end here.
  if (at == 0) return std::nullopt;
  std::string unit = text.substr(at);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The size test keeps a lone "B", which means bytes. "KiB" goes from "KIB" to "KI" to "K", "kB"
  // from "KB" to "K", and "Ki" is taken as "K" too.
  if (unit.size() > 1 && unit.back() == 'B') unit.pop_back();
  if (unit.size() > 1 && unit.back() == 'I') unit.pop_back();
  int shift = 0;
  if (unit == "K") {
    shift = 10;
  } else if (unit == "M") {
    shift = 20;
  } else if (unit == "G") {
    shift = 30;
  } else if (unit == "T") {
    shift = 40;
  } else if (!unit.empty() && unit != "B") {
    return std::nullopt;
  }
  // Comparing with the largest value shifted down finds an overflow before the shift loses bits:
  // with T the limit is 16777215, with G 16 becomes 17179869184.
  if (value == 0 || value > (~0ull >> shift)) return std::nullopt;
  value <<= shift;
  // Matters where size_t is narrower than unsigned long long: the cast below would cut the value.
  if (value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// ADVFILTER_COMPRESSED: on for 1, yes, true or on, off for 0, no, false, off or empty.
bool Compressed(const char* value) {
  if (!value) return false;
  // Works on a lower-case copy, so "TRUE" and "On" count, while the message of the refusal quotes
  // the value as it was written.
  std::string v(value);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "yes" || v == "true" || v == "on") return true;
  if (v.empty() || v == "0" || v == "no" || v == "false" || v == "off") return false;
  throw UsageError{"ADVFILTER_COMPRESSED " + std::string(value) + " is neither 1 nor 0"};
}

}  // namespace

void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  // Each callback keeps a reference to its field of `o` and fills it during the parse, so `o` must
  // live at least until parsing is over. A field whose option is absent stays empty, which is how
  // the environment gets its turn later.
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
  text("-o,--output", o.output,
       "Write the result document to FILE (replaced once complete; - for standard output)", "FILE");
  // AddWholeNumber labels its value "N"; the second type_name replaces that with the unit.
  AddWholeNumber(app, "--timeout-ms", o.timeoutMs, 1, 2147483647,
                 "Total time-out of one HTTP request in milliseconds (default 180000)")
      ->type_name("MS");
  text("--max-answer", o.maxAnswer,
       "Largest answer the client takes: bytes, or with K, M, G or T (16G); default: "
       "$ADVFILTER_MAX_ANSWER, else 16G or half the memory when that is less",
       "SIZE");
  app.add_flag("--compressed", o.compressed,
               "Ask for compressed answers (gzip, and zstd where the transport has it) and "
               "inflate them while they are read; default: $ADVFILTER_COMPRESSED (1 or 0)");
  app.add_flag("-q,--quiet", o.quiet, "No progress line on the terminal");
  app.add_flag("--force-terminal", o.forceTerminal,
               "Write a result document of any size to a terminal");
  // The check refuses any other name during the parse. A format added here must also be known to
  // the writers that Finish and WriteRefusal call.
  app.add_option("--format", o.format,
                 "Output of execute, open, filters, infos, left-out and compare: json (default), "
                 "compact, jsonl (one JSON value a line), tree, csv (a cell that a spreadsheet "
                 "would take for a formula begins with '), count, dot or html (a page for a "
                 "browser: execute, open and compare)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"json", "compact", "jsonl", "tree", "csv", "count", "dot", "html"}));
  AddWholeNumber(app, "--depth", o.depth, 0, 2147483647,
                 "tree and dot: draw N levels below the roots");
  AddWholeNumber(app, "--max-nodes", o.maxNodes, 1, 2147483647,
                 "tree and dot: draw at most N nodes");
  app.add_flag("--csv-levels", o.csvLevels,
               "csv: a row per level of each path (default: a row per path)");
}

std::optional<std::string> EffectiveUrl(const GlobalOptions& o) {
  return FlagOrEnvironment(o.url, "ADVFILTER_URL");
}

// Every UsageError of this function is thrown before the first setting is handed to the platform,
// so a refused command line leaves no half of its options in force. New checks belong above the
// first Set call.
void ApplyGlobalOptions(const GlobalOptions& o) {
  const std::optional<std::string> url = EffectiveUrl(o);
  const std::optional<std::string> tenant = FlagOrEnvironment(o.tenant, "ADVFILTER_TENANT");
  RefuseControlCharacters(tenant, "the tenant");
  RefuseControlCharacters(o.securityContext, "the security context");
  const std::optional<std::string> maxAnswer =
      FlagOrEnvironment(o.maxAnswer, "ADVFILTER_MAX_ANSWER");
  std::optional<std::size_t> maxAnswerBytes;
  // The assignment inside the condition is meant: ParseSize runs when a text is there, and an
  // empty result is the error. "512M" gives 536870912.
  if (maxAnswer && !(maxAnswerBytes = ParseSize(*maxAnswer))) {
    // Names the place the text came from, the flag or the variable, so that the reader knows which
    // one to correct.
    throw UsageError{(o.maxAnswer ? "--max-answer " : "ADVFILTER_MAX_ANSWER ") + *maxAnswer +
                     " is not a size (bytes, or a number with K, M, G or T: 512M, 16G)"};
  }
  // With --compressed given, the variable is not read at all, so a malformed value in it does not
  // stop the run.
  const bool compressed = o.compressed || Compressed(std::getenv("ADVFILTER_COMPRESSED"));
  if (o.usageLog) {
    // Opened and closed again just to learn now whether it can be written. O_APPEND without
    // O_TRUNC keeps what the log holds; a missing file is created empty.
    const int fd = ::open(o.usageLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
      throw UsageError{"cannot write the usage log " + *o.usageLog + ": " + SystemError()};
    ::close(fd);
  }
  // URL, tenant and settings folder are handed over when they were given; the security context is
  // set in each case, to "" when absent.
  if (url) vakhost::SetSessionArgument("Url", *url);
  if (tenant) vakhost::SetSessionArgument("tenant", *tenant);
  vakhost::SetSecurityContext(o.securityContext.value_or(""));
  if (o.settingsDir) vakhost::SetSettingsDirectory(*o.settingsDir);
  if (o.usageLog) vakhost::SetUsageLog(*o.usageLog);
  // Starts from the settings in force and changes some fields, so without a size given the
  // platform's own answer limit stays.
  vakhost::HttpSettings http = vakhost::GetHttpSettings();
  http.totalTimeoutMs = o.timeoutMs;
  if (maxAnswerBytes) http.maxBodyBytes = *maxAnswerBytes;
  // The bounds of an inflated answer are the transport's own: the answer limit on what it
  // inflates to, and 100 times the bytes that came past the first MiB.
  http.acceptEncoding = compressed ? vakhost::InflatableEncodings() : std::string();
  vakhost::SetHttpSettings(http);
}

// Each case fills `text` with the options that fit the command, and the example follows in the
// same footer. These lists are written by hand, so a new global option or a changed format must be
// entered here too.
void SetExample(CLI::App& command, const std::string& example, GlobalsTaken globals) {
  std::string text;
  switch (globals) {
    case GlobalsTaken::kDocument:
      text =
          "Global options (before or after the command; advfilter --help tells each): --url URL,\n"
          "-o FILE, --format FORMAT (json, compact, jsonl, tree, csv, count, dot; html on execute\n"
          "and open), --depth N and --max-nodes N (tree and dot), -q, --force-terminal,\n"
          "--csv-levels (csv of paths), --timeout-ms MS, --max-answer SIZE, --compressed, "
          "--tenant,\n"
          "--security-context, --settings-dir, --usage-log.\n";
      break;
    case GlobalsTaken::kPrecondition:
      text =
          "Global options (before or after the command; advfilter --help tells each): -o FILE,\n"
          "--format json or compact, --url URL and the other connection options for --filter\n"
          "NAME; not --depth nor --max-nodes.\n";
      break;
    case GlobalsTaken::kLocal:
      text =
          "Global options (before or after the command; advfilter --help tells each): -o FILE,\n"
          "--format json or compact, --usage-log FILE; it asks no server (no --url), and takes\n"
          "neither --depth nor --max-nodes.\n";
      break;
    case GlobalsTaken::kDemo:
      text =
          "Global options (before or after the command): -o FILE (every step's document), -q;\n"
          "it starts its own server (no --url) and prints for people (no --format, --depth,\n"
          "--max-nodes).\n";
      break;
    case GlobalsTaken::kNone:
      text = "It takes none of the global options (--url, --format, -o, --depth, --max-nodes).\n";
      break;
  }
  command.footer(text + "\nExample:\n  " + example + "\n");
}

VakPLMID ParseIdentifier(const std::string& text) {
  if (text.empty()) return VakPLMID_Null;
  // Without a slash the whole text is one physical id, not a composite of one part.
  if (text.find('/') == std::string::npos) return VakPLMID::FromPhysicalId(text);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts are kept: "a/b" gives {"a", "b"}, "a/" gives {"a", ""}. The last part is added
  // before the loop ends, so text behind the final slash is not lost.
  while (true) {
    const std::size_t end = text.find('/', start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return VakPLMID::Composite(std::move(parts));
}

InputReader::InputReader(const std::string& path, std::size_t limit)
    : name_(path == "-" ? "the standard input" : path), limit_(limit) {
  // Standard input has no size to check beforehand; for it the limit rests on the count that Read
  // keeps.
  if (path == "-") {
    fd_ = STDIN_FILENO;
    return;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw UsageError{"cannot read " + path + ": " + SystemError(), true};
  struct stat info {};
  // Opening a folder for reading succeeds, so it has to be recognised here. The descriptor is
  // closed by hand, here and for a file too large, because a constructor that throws runs no
  // destructor.
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw UsageError{"cannot read " + path + ": it is a folder, not a file", true};
  }
  // A regular file says its size: one too large is refused before a byte is read.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit_) {
    ::close(fd_);
    TooLarge();
  }
}

InputReader::~InputReader() {
  // Standard input was not opened by this object and stays open for the rest of the program.
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

void InputReader::TooLarge() const {
  throw UsageError{"cannot read " + name_ + ": it holds more than " + VakHttpSizeText(limit_) +
                       ", the most an input may hold",
                   true};
}

// One successful read(2) per call, so it may return fewer bytes than asked before the end; callers
// must loop until 0, as ReadInput does.
std::size_t InputReader::Read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    // A signal that arrives before any byte is no failure; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw UsageError{"cannot read " + name_ + ": " + SystemError(), true};
    read_ += static_cast<std::size_t>(n);
    // Counts across calls, which also stops pipes, devices and files that grow after the size
    // check. Exactly `limit_` bytes pass; with a limit of 10, reads of 8 and 4 bytes are refused
    // at 12.
    if (read_ > limit_) TooLarge();
    return static_cast<std::size_t>(n);
  }
}

// Appends by length, not as a C string, so zero bytes in the input are kept.
std::string ReadInput(const std::string& path, std::size_t limit) {
  InputReader input(path, limit);
  std::string text;
  char buffer[65536];
  while (const std::size_t n = input.Read(buffer, sizeof buffer)) text.append(buffer, n);
  return text;
}

VakOmxJsonObject ReadJsonObject(const std::string& text, const std::string& what) {
  VakOmxJsonObject object;
  std::string why;
  if (object.LoadFromString(VakOmxUTF8String(std::string_view(text)), why) < 0) {
    // Depends on the reader's exact wording: were it to change, the error would still be thrown,
    // but with the "is not JSON" text below.
    if (why == "not a JSON object") throw UsageError{what + " is not a JSON object"};
    throw UsageError{what + " is not JSON: " + why};
  }
  return object;
}

boost::json::object ParseObject(const std::string& text, const std::string& what) {
  return ReadJsonObject(text, what).Native();
}

boost::json::value IdentifierJson(const VakPLMID& id) {
  if (id.IsNull()) return nullptr;
  return boost::json::object{{"physicalid", id.ToString(0).str()},
                             {"type", std::string(id.Type())},
                             {"name", std::string(id.Name())}};
}

// Null identifiers become JSON null rather than being dropped, so the positions in the array match
// those in the list.
boost::json::array IdentifiersJson(const VakListValVakPLMID& ids) {
  boost::json::array out;
  out.reserve(static_cast<std::size_t>(ids.Size()));
  for (const VakPLMID& id : ids) out.push_back(IdentifierJson(id));
  return out;
}

// Keeps a reference to `options`, which must outlive the run. Combinations that cannot work are
// refused first, before any setting is applied or a file opened.
OperationRun::OperationRun(const GlobalOptions& options, RunSettings settings)
    : options_(options), settings_(std::move(settings)), progress_(!options.quiet) {
  if (options.format == "html" && !settings_.drawsResult) {
    throw UsageError{"--format html goes with execute, open and compare"};
  }
  if (!settings_.listsOutputs && IsDocumentFormat(options.format)) {
    throw UsageError{"--format " + options.format +
                     " goes with execute, open, filters, infos and left-out"};
  }
  // Tests whether the options were given, not their value, so `--depth 0` with json is refused as
  // well.
  if ((options.depth || options.maxNodes) && !TakesLimits(options.format)) {
    throw UsageError{"--depth and --max-nodes go with --format tree and --format dot"};
  }
  if (options.csvLevels && (options.format != "csv" || !settings_.levelsOfPaths)) {
    throw UsageError{"--csv-levels goes with --format csv on execute, open, filters and infos"};
  }
  ApplyGlobalOptions(options);
  about_.command = options.command;
  about_.url = EffectiveUrl(options);
  about_.started = StartTime();
  about_.version = "advfilter " ADVFILTER_VERSION;
  // With "-" or no -o, `output_` stays null, which Write takes as standard output. Opening the
  // file here reports a path that cannot be written before the operation runs.
  if (options.output && *options.output != "-") {
    std::string why;
    output_ = OutputFile::Open(*options.output, why);
    if (!output_) throw UsageError{why};
  }
  // Leftovers of an earlier operation are cleared before this one starts; the recording switched
  // on next is switched off in EndTransfers.
  vakhost::ClearStructure();
  vakhost::RecordHttpExchanges(true);
  // Relations are kept just for dot, the format for which Finish reads them.
  feedback_ = std::make_unique<TransferFeedback>(
      progress_, FeedbackOptions{settings_.learnStructure, /*keepLineBetweenTransfers=*/true,
                                 /*keepRelations=*/options.format == "dot"});
  aside_ = std::make_unique<StandardOutputAside>(progress_);
}

OperationRun::~OperationRun() {
  // Undoes the constructor's steps in reverse. After Finish or EndTransfers these pointers are
  // already null and the resets do nothing; they matter when an exception ends the run early.
  aside_.reset();
  feedback_.reset();
  progress_.Clear();
}

void OperationRun::Say(const std::string& line) {
  std::fflush(stderr);
  // The line may quote the server (an error body, a partial mark): printable, so one line.
  progress_.Write((progress_.AtLineStart() ? "advfilter: " : "\nadvfilter: ") + Printable(line) +
                  "\n");
}

// The document gets the text without the "warning: " prefix, made printable as on the terminal. A
// warning given after PutAbout has run does not reach that document.
void OperationRun::Warn(const std::string& line) {
  Say("warning: " + line);
  warnings_.push_back(Printable(line));
}

// Fills what the command left open: roots, filter name or title already set in `about_` stay. The
// title comes from `feedback_`, so this must run before EndTransfers destroys it.
void OperationRun::PutAbout(ResultDocument& doc) {
  if (about_.roots.empty()) {
    // The roots of the result, by name.
    const auto add = [this](const VakPLMID& id) {
      if (id.IsNull()) return;
      // A root without a name is shown by its identifier.
      about_.roots.push_back(id.Name().empty() ? id.ToString(0).str() : std::string(id.Name()));
    };
    // "roots" counts when it holds a list of identifiers; otherwise a single "root" is tried, and
    // with neither the list stays empty.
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
    // A specification that carries another filter's id is ignored, so its title does not end up on
    // this result; one without an id is accepted.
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

bool OperationRun::UsageLogTookEverything() {
  if (!options_.usageLog) return true;
  const std::vector<vakhost::UsageEvent> kept = vakhost::RecordedUsageEvents();
  if (kept.empty()) return true;
  // The usage service keeps what its log refused; writing it here tells why the log refused it.
  std::string lines;
  for (const vakhost::UsageEvent& e : kept) lines += vakhost::UsageEventJson(e) + "\n";
  const int fd =
      ::open(options_.usageLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  // errno is saved at once, since the calls that follow may change it.
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    OutputSink out(fd);
    out.Write(lines);
    if (!out.Flush()) error = out.Error();
    // A failing close counts too, but does not cover up an earlier write error, which names the
    // real reason.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error == 0) {
    // Forgotten once they are in the file, so that a later call does not write the same events
    // twice; after an error they stay recorded.
    vakhost::ClearRecordedUsageEvents();
    return true;
  }
  Say("cannot write the usage log " + *options_.usageLog + ": " + std::strerror(error));
  return false;
}

// The order matters: "about", the refused request and the relations are all taken from
// `feedback_`, which EndTransfers then destroys, and the cause needs the exchanges which that call
// returns.
int OperationRun::Finish(ResultDocument& doc) {
  aside_.reset();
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
  // A refused document brings its own cause, which is just said; nothing is guessed for it.
  if (doc.Refused()) {
    const ResultDocument::Member* cause = doc.Find("cause");
    if (cause && cause->value.is_string()) Say(std::string(cause->value.get_string()));
  } else if (doc.rc() < 0) {
    std::optional<std::string> cause;
    // Causes are tried from the most certain to the most general: the one known beforehand if no
    // request was made, then a graph condition when the last answer had status 400, then
    // LikelyCause, which always gives a text.
    if (exchanges.empty() && !settings_.knownCause.empty()) cause = settings_.knownCause;
    if (!cause && !exchanges.empty() && exchanges.back().status == 400) {
      cause = GraphConditionCause(exchanges.back(), refusedRequest, settings_.graph);
    }
    if (!cause) {
      const ResultDocument::Member* errors = doc.Find("errors");
      cause = LikelyCause(exchanges, errors ? errors->value : boost::json::value(),
                          EffectiveUrl(options_), settings_.needsServer, doc.rc());
    }
    Say(*cause);
    doc.Put("cause", boost::json::string(Printable(*cause)));  // the line as shown, for scripts
  }
  return Write(
      doc.rc(),
      [&](OutputSink& out, const FormatLimits& limits, bool toTerminal) {
        if (options_.format == "html") {
          // The page comes before a command's own writer. That writer is passed over for a refused
          // document, and when it returns false the common format is written.
          page::WriteResultPage(doc, out);
        } else if (doc.Refused() || !settings_.writer ||
                   !settings_.writer(doc, options_.format, out, toTerminal)) {
          WriteInFormat(doc, options_.format, out, limits, toTerminal);
        }
      },
      doc.Refused());
}

std::vector<vakhost::HttpExchange> OperationRun::EndTransfers() {
  aside_.reset();
  // The feedback was built on `progress_`, so it goes before the line is cleared; the warnings
  // below then start on a clean line. From here on Feedback() returns null.
  feedback_.reset();
  progress_.Clear();
  std::vector<vakhost::HttpExchange> exchanges = vakhost::RecordedHttpExchanges();
  vakhost::RecordHttpExchanges(false);
  for (const std::string& line : PartialWarnings(exchanges)) Say(line);
  return exchanges;
}

int OperationRun::Write(int rc, const DocumentWriter& write, bool refused) {
  // Events that could not be logged end the run with 2 before any document is written, and the
  // output file is not replaced.
  if (!UsageLogTookEverything()) return 2;
  std::fflush(stderr);
  // Only a run that succeeded replaces the output file: a failed one leaves it as it was and
  // its document goes to standard output, as `sort -o` and a compiler's -o do.
  if (output_ && (refused || rc < 0)) {
    // With `output_` gone, the descriptor chosen below falls back to standard output.
    output_->Abandon();
    output_.reset();
  }

  // The sink writes to the descriptor itself, so text still held by stdio must go out first or it
  // would appear after the document.
  std::fflush(stdout);
  const int fd = output_ ? output_->Fd() : STDOUT_FILENO;
  const bool toTerminal = ::isatty(fd) == 1;
  // --force-terminal lifts the size limit (0 in the sink) but leaves `toTerminal` true, so the
  // writers still know that they draw for a terminal.
  const bool terminal = toTerminal && !options_.forceTerminal;
  OutputSink out(fd, terminal ? kTerminalDocumentLimit : 0);
  FormatLimits limits;
  // Tests for presence, so `--depth 0` is passed on as a limit of 0 and not taken for no limit.
  if (options_.depth) limits.depth = static_cast<std::size_t>(*options_.depth);
  if (options_.maxNodes) limits.maxNodes = static_cast<std::size_t>(*options_.maxNodes);
  limits.csvLevels = options_.csvLevels;
  write(out, limits, toTerminal);
  const bool written = out.Flush();
  const std::string where = output_ ? output_->Path() : "the standard output";
  // Asked after Flush, and before the write error, so that a document too large is answered with
  // the hints and not with a system message.
  if (out.Refused()) {
    if (output_) output_->Abandon();
    std::string hint = "write it to a file with -o FILE";
    if (settings_.listsOutputs) hint += ", count it with --format count";
    if (TakesLimits(options_.format)) hint += ", draw less of it with --depth N or --max-nodes N";
    Say("the result document is over " + std::to_string(kTerminalDocumentLimit >> 20) +
        " MiB, too much for a terminal: " + hint + ", or pass --force-terminal");
    return 2;
  }
  std::string why = out.Error() ? std::strerror(out.Error()) : "";
  // The file is put in place when every byte was flushed without error; Commit fills `why` if that
  // last step fails.
  if (written && output_ && !output_->Commit(why)) {
    Say("cannot write " + where + ": " + why);
    return 2;
  }
  if (!written) {
    if (output_) output_->Abandon();
    Say("cannot write " + where + ": " + why);
    return 2;
  }
  // Exit status: 2 for a refusal whatever `rc` says, 0 for `rc` of 0 or more, 1 for an operation
  // that ran and failed.
  if (refused) return 2;
  return rc >= 0 ? 0 : 1;
}

// Builds "about" itself, since the error may come from the OperationRun constructor and there is
// then no run to ask. The document goes to standard output even when -o was given.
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
    // A format name that is not known falls back to json, so that a document is written in any
    // case.
    WriteInFormat(doc, IsFormat(options.format) ? options.format : "json", out, {},
                  ::isatty(STDOUT_FILENO) == 1);
  }
  out.Flush();
  return 2;
}

void PutCandidates(ResultDocument& doc, const UsageError& error) {
  // A count without a list is still reported; both members are left out when there is neither.
  if (error.candidates.empty() && error.candidateCount == 0) return;
  doc.Put("candidates", error.candidates);
  doc.Put("candidates_count", error.candidateCount);
}

}  // namespace advfilter_cli
