// advfilter serve: the reference server, until SIGINT or SIGTERM.
// advfilter generate: a synthetic database for benchmarks.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/arguments.h"
#include "cli/command_registrations.h"
#include "cli/global_options.h"
#include "cli/pretty_json.h"
#include "server/generator.h"
#include "server/sample.h"
#include "server/services.h"

namespace advfilter_cli {

namespace {

// AddServeCommand binds the command line to these fields, so the initial values are the defaults
// that its help shows, and Serve reads them once parsing is over.
struct ServeOptions {
  std::string database;
  std::string bind = "127.0.0.1";
  int port = 8080;
  bool quiet = false;
  bool gzip = false;
  // Taken from the server's own options, so that the command's default cannot drift from the
  // server's.
  std::size_t connectionsPerPeer = refserver::ServerOptions().connectionsPerPeer;
  std::string portFile;
};

// Writes the port into `path`; false, with the reason in `error`, when it cannot.
bool WritePortFile(const std::string& path, int port, std::string& error) {
  // Mode "w" empties a file left by an earlier run, so an old port never stays in front of the new
  // one.
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  // The text may only reach the stream's buffer here, so success is not certain until fclose has
  // flushed it. errno is saved at once because fclose can overwrite it.
  const bool written = std::fprintf(f, "%d\n", port) > 0;
  const int writeError = errno;
  // fclose stands first in the condition so that the stream is closed even after a failed write.
  // The reason given is the write's when the write failed, otherwise that of fclose.
  if (std::fclose(f) != 0 || !written) {
    error = std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

// Each connection holds a descriptor: as many as the system lets this process have.
void RaiseDescriptorLimit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privileges. When either call
  // fails the old limit stays and the server still starts, with room for fewer connections.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int Serve(const ServeOptions& o) {
  std::error_code ec;
  if (!std::filesystem::exists(o.database, ec)) {
    refserver::CreateSampleDatabase(o.database);
    std::fprintf(stderr, "advfilter serve: created the sample database %s\n", o.database.c_str());
  }
  // Fixed thresholds: a large block of a request is mapped on its own and unmapped when freed,
  // and the free top of each worker's arena goes back to the system. Left to themselves, the
  // thresholds grow with the largest block freed, and each worker keeps tens of MB after a
  // large answer.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  // The signals are taken by this thread alone: the server's threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This has to come before server.Start(): a thread created earlier would have the signals
  // unblocked, and SIGINT there would end the process by default instead of reaching sigwait and
  // the orderly Stop below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  RaiseDescriptorLimit();

  refserver::ServerOptions options;
  options.database = o.database;
  options.bindAddress = o.bind;
  options.port = o.port;
  options.logRequests = !o.quiet;
  options.gzip = o.gzip;
  options.connectionsPerPeer = o.connectionsPerPeer;
  refserver::ReferenceServer server(options);
  server.Start();
  std::fprintf(stderr, "advfilter serve: listening on %s\n", server.Url().c_str());
  std::string error;
  // Written only after Start, since with --port 0 the number is not known before. A script can
  // therefore wait for the file and then connect.
  if (!o.portFile.empty() && !WritePortFile(o.portFile, server.Port(), error)) {
    server.Stop();
    std::fprintf(stderr, "advfilter serve: cannot write the port to %s: %s\n", o.portFile.c_str(),
                 error.c_str());
    return 2;
  }
  int signal = 0;
  // A signal that arrived during start-up is still pending, because it was blocked, and ends this
  // wait at once.
  sigwait(&stopSignals, &signal);
  server.Stop();
  std::fprintf(stderr, "advfilter serve: stopped\n");
  return 0;
}

// Progress on standard error, when it is a terminal, at most a few times a second.
class GenerateProgress {
 public:
  // The terminal check is made once; with standard error sent to a file or a pipe, every later
  // call returns without drawing.
  explicit GenerateProgress(std::size_t target) : target_(target), shown_(isatty(2) != 0) {}
  // Goes back to the first column and clears to the end of the line, so the next message starts on
  // an empty one. Nothing is sent when no progress was drawn.
  ~GenerateProgress() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  void operator()(std::size_t objects) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws, later ones wait 200 ms, and a call that reaches the target draws
    // regardless. With a target of 10000, a call at 2500 that comes 50 ms after the last drawing
    // is skipped, while one at 10000 shows 100%.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200) && objects < target_) return;
    last_ = now;
    drawn_ = true;
    std::fprintf(stderr, "\radvfilter generate: %zu of %zu objects (%.0f%%)", objects, target_,
                 100.0 * static_cast<double>(objects) / static_cast<double>(target_));
  }

 private:
  std::size_t target_;
  bool shown_;
  bool drawn_ = false;
  // Read only once drawn_ is true, so it needs no starting value.
  std::chrono::steady_clock::time_point last_;
};

// The options are taken by value, so setting the progress callback leaves the caller's untouched.
// Returns 2 for an existing path, 1 when generation throws and 0 otherwise.
int Generate(const std::string& path, refserver::GeneratorOptions options) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::fprintf(stderr, "advfilter: %s already exists\n", path.c_str());
    return 2;
  }
  try {
    refserver::GeneratedDatabase made;
    {
      // Shared, so that copies of the callback use one drawing state and the line is erased once,
      // when the last owner goes.
      auto progress = std::make_shared<GenerateProgress>(options.objects);
      options.progress = [progress](std::size_t objects) { (*progress)(objects); };
      made = refserver::GenerateDatabase(path, options);
      // Drops the callback's hold on the progress object; the local pointer goes at the end of
      // this block, and the destructor then clears the line.
      options.progress = nullptr;  // the progress line goes before the summary
    }
    std::fprintf(stderr,
                 "advfilter generate: %zu objects, %zu relations (%zu instances), %llu "
                 "occurrences on %zu levels below the root; the filter keeps %llu paths to %zu "
                 "parts\n",
                 made.objects, made.relations, made.instances,
                 static_cast<unsigned long long>(made.occurrences), made.levels,
                 static_cast<unsigned long long>(made.keptPaths), made.keptParts);
    if (made.objects < options.objects) {
      std::fprintf(stderr,
                   "advfilter generate: the structure is full with %zu objects at --depth %zu "
                   "and --fanout %zu; a larger depth or fanout makes room for more\n",
                   made.objects, options.depth, options.fanout);
    }
    // Only a warning: the database is written and the status stays 0.
    if (made.keptPaths == 0) {
      std::fprintf(stderr,
                   "advfilter generate: warning: the filter keeps nothing: %zu objects leave no "
                   "room for a part below the root\n",
                   made.objects);
    }
    // The summary for scripts goes to standard output, while the messages for people go to
    // standard error, so the JSON can be piped on its own.
    const boost::json::object doc{{"database", path},
                                  {"root", made.rootId},
                                  {"filter", made.filterId},
                                  {"objects", made.objects},
                                  {"relations", made.relations},
                                  {"instances", made.instances},
                                  {"occurrences", made.occurrences},
                                  {"levels", made.levels},
                                  {"kept_paths", made.keptPaths},
                                  {"kept_parts", made.keptParts}};
    std::printf("%s\n", PrettyJson(doc).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "advfilter generate: %s\n", e.what());
    return 1;
  }
}

}  // namespace

// Only declares the options. Parsing fills them after this function has returned, which is why
// they live in shared pointers that the callbacks hold.
void AddServeCommand(CLI::App& app, GlobalOptions& /*options*/, Runner& run) {
  auto serve = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand("serve", "Run the reference PLM server until stopped");
  SetExample(*cmd, "advfilter serve --db sample.sqlite --port 8080", GlobalsTaken::kNone);
  cmd->add_option("--db", serve->database, "SQLite database; the sample is created when missing")
      ->required()
      ->type_name("FILE");
  cmd->add_option("--bind", serve->bind, "Address to listen on")->capture_default_str();
  cmd->add_option("--port", serve->port, "Port; 0 picks a free one")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  cmd->add_flag("--quiet", serve->quiet, "No log line per request");
  cmd->add_flag("--gzip", serve->gzip,
                "Send the expand and resolution answers in gzip (its fastest level) to clients "
                "that accept it; without it no answer is encoded");
  cmd->add_option("--port-file", serve->portFile, "Write the port to FILE once listening");
  cmd->add_option("--connections-per-peer", serve->connectionsPerPeer,
                  "Connections one client address may hold; beyond them its slowest is closed")
      ->check(CLI::PositiveNumber)
      ->type_name("N")
      ->capture_default_str();
  // The callback just stores the work in `run`, held by reference, so `run` must outlive the
  // parse.
  cmd->callback([&run, serve] {
    run = [serve] {
      try {
        return Serve(*serve);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "advfilter serve: %s\n", e.what());
        return 1;
      }
    };
  });

  // The path and the generator's options. The defaults come from GeneratorOptions, while the help
  // texts below spell them out, so the two must be changed together.
  auto gen = std::make_shared<std::pair<std::string, refserver::GeneratorOptions>>();
  auto* g = app.add_subcommand("generate", "Write a synthetic database for benchmarks");
  SetExample(*g, "advfilter generate --db big.sqlite --objects 10000 --fanout 10 --depth 4",
             GlobalsTaken::kNone);
  g->add_option("--db", gen->first, "SQLite database to create (must not exist)")
      ->required()
      ->type_name("FILE");
  AddWholeNumber(*g, "--objects", gen->second.objects, 1, 1000000000,
                 "At most this many objects (default 10000)");
  AddWholeNumber(*g, "--fanout", gen->second.fanout, 1, 1000000,
                 "Sub-assembly instances below each assembly (default 10)");
  AddWholeNumber(*g, "--depth", gen->second.depth, 1, 10000, "Levels below the root (default 4)");
  g->add_option_function<std::string>(
       "--reuse",
       [gen](const std::string& text) {
         // A share as people write it: 0, 0.25, 1; the message names the range the same way.
         char* end = nullptr;
         // strtod sets errno on a range error but never clears it, so an older value would reject
         // a good number.
         errno = 0;
         const double share = std::strtod(text.c_str(), &end);
         // Empty text needs its own test, as strtod stops at its terminator and gives 0. "0.5x"
         // leaves an unread "x", and "nan" fails both comparisons, which is why the range test is
         // negated rather than written as share < 0 || share > 1.
         if (text.empty() || *end != '\0' || errno != 0 || !(share >= 0.0 && share <= 1.0)) {
           throw CLI::ValidationError("--reuse: '" + text + "' is not a share from 0 to 1");
         }
         gen->second.reuse = share;
       },
       "Share of the instances that point to a reference used before, 0 to 1 (default 0.1)")
      ->type_name("R");
  // No try here, unlike serve: Generate turns the generator's exceptions into a status itself.
  g->callback([&run, gen] { run = [gen] { return Generate(gen->first, gen->second); }; });
}

}  // namespace advfilter_cli
