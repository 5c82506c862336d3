// advfilter probe [FILE]: runs probe calls, one JSON object a line, and lists the events that
// the usage service recorded.

#include <boost/json.hpp>
#include <functional>

#include "cli/command_inputs.h"
#include "cli/command_registrations.h"
#include "cli/commands/probe_calls.h"
#include "cli/global_options.h"
#include "cli/operation_run.h"
#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

// Gives each line of `path` ("-": standard input) in turn, read piece by piece within
// kMaxInputBytes in all.
void ForEachLine(const std::string& path,
                 const std::function<void(const std::string&, int)>& take) {
  InputReader input(path, kMaxInputBytes);
  ProbeLines lines(take);
  char buffer[65536];
  while (const std::size_t n = input.Read(buffer, sizeof buffer)) lines.Add(buffer, n);
  lines.End();
}

// With a usage log, which holds every event, the document lists the first of them.
constexpr std::size_t kDocumentEvents = 1000;

void RunCall(const ProbeCall& c) {
  using P = OruAdvFilterProbesServices;
  if (c.op == "usage") {
    P::AddUsageProbe(c.app, c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.number);
  } else if (c.op == "start") {
    P::StartPerfoProbe(c.app, c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.step);
  } else {
    P::EndPerfoProbe(c.step);
  }
}

}  // namespace

void AddProbeCommand(CLI::App& app, GlobalOptions& options, Runner& run) {
  auto* cmd = app.add_subcommand("probe", "Run probe calls, one JSON object a line");
  auto file = std::make_shared<std::string>("-");
  cmd->add_option("file", *file, "File of probe calls (default: standard input)")
      ->type_name("FILE");
  SetExample(*cmd,
             "advfilter probe <<< "
             "'{\"op\":\"usage\",\"app\":\"CLI\",\"texts\":[\"execute\"],\"number\":1}'",
             GlobalsTaken::kLocal);
  cmd->callback([&options, &run, file] {
    // Every line is checked before any call is made.
    std::vector<ProbeCall> calls;
    try {
      ForEachLine(*file, [&calls](const std::string& text, int lineNumber) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) return;
        calls.push_back(ParseProbeCall(text, lineNumber));
      });
    } catch (const ProbeCallError& e) {
      throw UsageError{e.message, e.pastBound};
    }
    run = [&options, calls = std::move(calls)] {
      OperationRun operation(
          options, RunSettings{.document = DocumentKind::kValues, .server = ServerUse::kNotAsked});
      // The events are kept in memory while the calls run, so that the document holds them
      // too; with --usage-log the log receives every one of them once the calls are done (the
      // run writes what memory kept to it, or ends with exit status 2 and the reason).
      if (options.usageLog) vakhost::SetUsageLog("");
      for (const ProbeCall& call : calls) RunCall(call);
      const std::vector<vakhost::UsageEvent> recorded = vakhost::RecordedUsageEvents();
      boost::json::array events;
      for (const vakhost::UsageEvent& e : recorded) {
        if (options.usageLog && events.size() == kDocumentEvents) break;
        events.push_back(boost::json::parse(vakhost::UsageEventJson(e)));
      }
      ResultDocument doc(0);
      doc.Put("events", std::move(events));
      if (options.usageLog && recorded.size() > kDocumentEvents) {
        doc.Put("events_left_out", recorded.size() - kDocumentEvents);
        doc.Put("events_log", boost::json::string(*options.usageLog));
      }
      doc.Put("errors", boost::json::array());
      return operation.Finish(doc);
    };
  });
}

}  // namespace advfilter_cli
