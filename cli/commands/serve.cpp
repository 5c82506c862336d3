// advfilter serve: the reference server, until SIGINT or SIGTERM.
// advfilter generate: a synthetic database for benchmarks.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/arguments.h"
#include "cli/command_host.h"
#include "cli/pretty_json.h"
#include "server/generator.h"
#include "server/sample.h"
#include "server/services.h"

namespace advfilter_cli {

namespace {

struct ServeOptions {
  std::string database;
  std::string bind = "127.0.0.1";
  int port = 8080;
  bool quiet = false;
  bool gzip = false;
  std::string portFile;
};

// Writes the port into `path`; false, with the reason in `error`, when it cannot.
bool WritePortFile(const std::string& path, int port, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fprintf(f, "%d\n", port) > 0;
  const int writeError = errno;
  if (std::fclose(f) != 0 || !written) {
    error = std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
}

// Each connection holds a descriptor: as many as the system lets this process have.
void RaiseDescriptorLimit() {
  rlimit limit{};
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
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  RaiseDescriptorLimit();

  refserver::ServerOptions options;
  options.database = o.database;
  options.bindAddress = o.bind;
  options.port = o.port;
  options.logRequests = !o.quiet;
  options.gzip = o.gzip;
  refserver::ReferenceServer server(options);
  server.Start();
  std::fprintf(stderr, "advfilter serve: listening on %s\n", server.Url().c_str());
  std::string error;
  if (!o.portFile.empty() && !WritePortFile(o.portFile, server.Port(), error)) {
    server.Stop();
    std::fprintf(stderr, "advfilter serve: cannot write the port to %s: %s\n", o.portFile.c_str(),
                 error.c_str());
    return 2;
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  std::fprintf(stderr, "advfilter serve: stopped\n");
  return 0;
}

}  // namespace

void AddServeCommand(CLI::App& app, GlobalOptions& /*options*/, Runner& run) {
  auto serve = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand("serve", "Run the reference PLM server until stopped");
  SetExample(*cmd, "advfilter serve --db sample.sqlite --port 8080");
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

  auto gen = std::make_shared<std::pair<std::string, refserver::GeneratorOptions>>();
  auto* g = app.add_subcommand("generate", "Write a synthetic database for benchmarks");
  SetExample(*g, "advfilter generate --db big.sqlite --objects 100000 --fanout 10 --depth 6");
  g->add_option("--db", gen->first, "SQLite database to create (must not exist)")
      ->required()
      ->type_name("FILE");
  AddWholeNumber(*g, "--objects", gen->second.objects, 1, 1000000000,
                 "At most this many objects (default 10000)");
  AddWholeNumber(*g, "--fanout", gen->second.fanout, 1, 1000000,
                 "Children of each assembly (default 10)");
  AddWholeNumber(*g, "--depth", gen->second.depth, 1, 10000, "Levels below the root (default 4)");
  g->callback([&run, gen] {
    run = [gen] {
      std::error_code ec;
      if (std::filesystem::exists(gen->first, ec)) {
        std::fprintf(stderr, "advfilter: %s already exists\n", gen->first.c_str());
        return 2;
      }
      try {
        const refserver::GeneratedDatabase made =
            refserver::GenerateDatabase(gen->first, gen->second);
        const boost::json::object doc{{"database", gen->first},
                                      {"root", made.rootId},
                                      {"filter", made.filterId},
                                      {"objects", made.objects},
                                      {"relations", made.relations}};
        std::printf("%s\n", PrettyJson(doc).c_str());
        return 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "advfilter generate: %s\n", e.what());
        return 1;
      }
    };
  });
}

}  // namespace advfilter_cli
