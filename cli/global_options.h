// The options that every command takes (--url, -o, --format, ...): how they are added to the
// command line, checked and handed to the platform, and the footer of a command's --help.
#pragma once

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <cstddef>
#include <optional>
#include <string>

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
// \x01, DEL, ...), for a usage log that cannot be written, for a size that is not one and for an
// ADVFILTER_COMPRESSED that is not a yes or a no.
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

}  // namespace advfilter_cli
