/*
 * Declares the command-line options that apply across commands and turns their values into
 * settings of the host layer. AddGlobalOptions binds the options to a GlobalOptions object,
 * parsing fills it, and ApplyGlobalOptions must run after that, since it reads the values and
 * falls back to environment variables for some of them. It makes its own checks before the first
 * host setting changes, so a UsageError from them leaves the session arguments and HTTP settings
 * as they were. SetExample stands apart from this flow: it only writes the help footer of one
 * command.
 */
#include "cli/global_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "cli/arguments.h"
#include "platform/host/host.h"
#include "platform/transport/http_outcome.h"

namespace advfilter_cli {

namespace {

// The flag wins whenever it was given, even as an empty text. A variable that is set but empty
// also counts as a value; only an unset one yields nothing.
std::optional<std::string> FlagOrEnvironment(const std::optional<std::string>& flag,
                                             const char* variable) {
  if (flag) return flag;
  if (const char* value = std::getenv(variable)) return std::string(value);
  return std::nullopt;
}

// A header value holding a control character (CR and LF among them) would be refused by the
// server or split the request's head: it is refused before anything is sent.
void RefuseControlCharacters(const std::optional<std::string>& value, const char* what) {
  if (!value) return;
  for (std::size_t i = 0; i < value->size(); ++i) {
    // Through unsigned char, bytes from 0x80 up, as in UTF-8 text, compare as large values and
    // pass; as a signed char they would be negative and look like control characters.
    const auto c = static_cast<unsigned char>((*value)[i]);
    if (c >= 0x20 && c != 0x7f) continue;
    const bool lineBreak = c == '\r' || c == '\n';
    char shown[8];
    std::snprintf(shown, sizeof shown, "\\x%02X", c);
    throw UsageError{std::string(what) + " must not hold a " +
                     (lineBreak ? "line break (CR or LF)" : "control character") + " (" +
                     (c == '\r'   ? "\\r"
                      : c == '\n' ? "\\n"
                                  : shown) +
                     " at byte " + std::to_string(i + 1) + ")"};
  }
}

std::string SystemError() { return std::strerror(errno); }

// A size in bytes: digits, then optionally K, M, G or T (powers of 1024; "KiB", "kB" and "K"
// alike); at least 1. Nothing when the text is not one.
std::optional<std::size_t> ParseSize(const std::string& text) {
  std::size_t at = 0;
  unsigned long long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    // Tests before multiplying that value * 10 + digit still fits; afterwards the overflow would
    // have wrapped unnoticed.
    if (value > (~0ull - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++at;
  }
  if (at == 0) return std::nullopt;
  std::string unit = text.substr(at);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Suffixes are peeled from the end: "16GiB" leaves GIB, then GI, then G. The size tests keep a
  // lone B, which means plain bytes. Text such as "1.5G" leaves ".5G" as its unit and is refused.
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
  // The shift is checked before it is made: with T and 64 bits the largest number is 16777215, as
  // 16777216 shifted by 40 would need 65 bits. Zero is refused whatever its unit. "512M" passes
  // and gives 512 << 20, that is 536870912.
  if (value == 0 || value > (~0ull >> shift)) return std::nullopt;
  value <<= shift;
  if (value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// ADVFILTER_COMPRESSED: on for 1, yes, true or on, off for 0, no, false, off or empty.
bool Compressed(const char* value) {
  // A null pointer is an unset variable and means off. The case of letters does not matter below,
  // and an unlisted word is refused rather than read as off.
  if (!value) return false;
  std::string v(value);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "yes" || v == "true" || v == "on") return true;
  if (v.empty() || v == "0" || v == "no" || v == "false" || v == "off") return false;
  throw UsageError{"ADVFILTER_COMPRESSED " + std::string(value) + " is neither 1 nor 0"};
}

}  // namespace

void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  // The stored callback holds a reference to the optional in `o`, which must therefore outlive
  // parsing. An option not given leaves the optional empty, so ApplyGlobalOptions can tell it from
  // an empty text.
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
       "Write the result document to FILE (replaced once complete, and only by a run that "
       "succeeded: a failed run writes to standard output; - for standard output)",
       "FILE");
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
  app.add_option("--format", o.format,
                 "Output of execute, open, filters, infos, left-out and compare: json (default), "
                 "compact, jsonl (one JSON value a line), tree, csv (a cell that a spreadsheet "
                 "would take for a formula begins with '), count, dot, html (a page for a "
                 "browser: execute, open and compare) or digest (a fingerprint of the result: "
                 "execute and open)")
      ->type_name("FORMAT")
      ->check(CLI::Validator(
          [](std::string& given) -> std::string {
            // A validator answers with an empty text to accept, else with the message to show. The
            // comparison is exact, so "JSON" is refused. This list, the message, the help and the
            // footers of SetExample spell the formats separately and need to change together.
            static const std::vector<std::string> kFormats{
                "json", "compact", "jsonl", "tree", "csv", "count", "dot", "html", "digest"};
            if (std::find(kFormats.begin(), kFormats.end(), given) != kFormats.end()) return "";
            std::string line = "'" + given +
                               "' is not a format (json, compact, jsonl, tree, csv, "
                               "count, dot, html or digest)";
            if (const auto near = Nearest(given, kFormats))
              line += "; did you mean '" + *near + "'?";
            return line;
          },
          "{json,compact,jsonl,tree,csv,count,dot,html,digest}"));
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

void ApplyGlobalOptions(const GlobalOptions& o) {
  const std::optional<std::string> url = EffectiveUrl(o);
  const std::optional<std::string> tenant = FlagOrEnvironment(o.tenant, "ADVFILTER_TENANT");
  RefuseControlCharacters(tenant, "the tenant");
  RefuseControlCharacters(o.securityContext, "the security context");
  const std::optional<std::string> maxAnswer =
      FlagOrEnvironment(o.maxAnswer, "ADVFILTER_MAX_ANSWER");
  std::optional<std::size_t> maxAnswerBytes;
  // The assignment inside the condition keeps the parsed size for later; maxAnswerBytes stays
  // empty when neither flag nor variable was given. The message names whichever of the two
  // supplied the text.
  if (maxAnswer && !(maxAnswerBytes = ParseSize(*maxAnswer))) {
    throw UsageError{(o.maxAnswer ? "--max-answer " : "ADVFILTER_MAX_ANSWER ") + *maxAnswer +
                     " is not a size (bytes, or a number with K, M, G or T: 512M, 16G)"};
  }
  // With --compressed the variable is not read at all, so a wrong value in it matters only without
  // the flag.
  const bool compressed = o.compressed || Compressed(std::getenv("ADVFILTER_COMPRESSED"));
  if (o.usageLog) {
    // Opening for append creates a missing file and keeps the content of an existing one. The
    // descriptor only proves that the path can be opened for writing now; SetUsageLog gets the
    // path below.
    const int fd = ::open(o.usageLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
      throw UsageError{"cannot write the usage log " + *o.usageLog + ": " + SystemError()};
    ::close(fd);
  }
  // From here on this function itself refuses nothing. URL and tenant are set only when given,
  // while the security context is set on every call, to an empty text when the option is absent.
  if (url) vakhost::SetSessionArgument("Url", *url);
  if (tenant) vakhost::SetSessionArgument("tenant", *tenant);
  vakhost::SetSecurityContext(o.securityContext.value_or(""));
  if (o.settingsDir) vakhost::SetSettingsDirectory(*o.settingsDir);
  if (o.usageLog) vakhost::SetUsageLog(*o.usageLog);
  // The current settings are read first so that the fields not touched here keep their values; the
  // body limit changes only if a size was given.
  vakhost::HttpSettings http = vakhost::GetHttpSettings();
  http.totalTimeoutMs = o.timeoutMs;
  if (maxAnswerBytes) http.maxBodyBytes = *maxAnswerBytes;
  // The bounds of an inflated answer are the transport's own: the answer limit on what it
  // inflates to, and 100 times the bytes that came past the first MiB.
  http.acceptEncoding = compressed ? vakhost::InflatableEncodings() : std::string();
  vakhost::SetHttpSettings(http);
}

void SetExample(CLI::App& command, const std::string& example, GlobalsTaken globals) {
  std::string text;
  // The texts are written by hand for each kind of command, so a change to the global options has
  // to be repeated here.
  switch (globals) {
    case GlobalsTaken::kDocument:
      text =
          "Global options (before or after the command; advfilter --help tells each): --url URL,\n"
          "-o FILE, --format FORMAT (json, compact, jsonl, tree, csv, count, dot; html and digest\n"
          "on execute and open), --depth N and --max-nodes N (tree and dot), -q, "
          "--force-terminal,\n"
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

}  // namespace advfilter_cli
