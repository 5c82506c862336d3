// advfilter probe [FILE]: runs probe calls, one JSON object a line, and lists the events that
// the usage service recorded.

#include <boost/json.hpp>
#include <set>
#include <sstream>

#include "cli/command_host.h"
#include "platform/host/host.h"
#include "services/OruNextGenFilterServices.h"

namespace advfilter_cli {

namespace {

struct ProbeCall {
  std::string op;  // "usage", "start" or "end"
  std::string app;
  std::vector<std::string> texts;  // always four
  long long number = 0;
  std::string step;
};

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  throw UsageError{where + ": " + why};
}

// Reads one line into a call; throws UsageError naming the line when it is not one.
ProbeCall ParseCall(const std::string& text, int lineNumber) {
  const std::string where = "probe line " + std::to_string(lineNumber);
  const boost::json::object line = ParseObject(text, where);
  auto fail = [&where](const std::string& why) { Fail(where, why); };
  auto string_member = [&](const char* name) {
    const boost::json::value* v = line.if_contains(name);
    if (!v || !v->is_string()) fail(std::string("\"") + name + "\" must be a string");
    return std::string(v->get_string());
  };

  ProbeCall call;
  call.op = string_member("op");
  std::set<std::string> allowed{"op"};
  if (call.op == "usage" || call.op == "start") {
    call.app = string_member("app");
    const boost::json::value* texts = line.if_contains("texts");
    if (!texts || !texts->is_array() || texts->get_array().size() > 4) {
      fail("\"texts\" must be an array of at most four strings");
    }
    for (const boost::json::value& t : texts->get_array()) {
      if (!t.is_string()) fail("\"texts\" must be an array of at most four strings");
      call.texts.emplace_back(t.get_string());
    }
    call.texts.resize(4);
    allowed.insert({"app", "texts"});
  } else if (call.op != "end") {
    fail("\"op\" must be \"usage\", \"start\" or \"end\"");
  }
  if (call.op == "usage") {
    const boost::json::value* number = line.if_contains("number");
    if (!number || !number->is_int64()) fail("\"number\" must be a 64-bit integer");
    call.number = number->get_int64();
    allowed.insert("number");
  } else {
    call.step = string_member("step");
    allowed.insert("step");
  }
  for (const auto& member : line) {
    if (!allowed.count(std::string(member.key()))) {
      fail("unexpected member \"" + std::string(member.key()) + "\"");
    }
  }
  return call;
}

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
    std::istringstream input(ReadInput(*file));
    std::vector<ProbeCall> calls;
    std::string text;
    int lineNumber = 0;
    while (std::getline(input, text)) {
      ++lineNumber;
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      calls.push_back(ParseCall(text, lineNumber));
    }
    run = [&options, calls = std::move(calls)] {
      OperationRun operation(options, RunSettings::Local());
      for (const ProbeCall& call : calls) RunCall(call);
      boost::json::array events;
      for (const vakhost::UsageEvent& e : vakhost::RecordedUsageEvents()) {
        events.push_back(boost::json::parse(vakhost::UsageEventJson(e)));
      }
      ResultDocument doc(0);
      doc.Put("events", std::move(events));
      doc.Put("errors", boost::json::array());
      return operation.Finish(doc);
    };
  });
}

}  // namespace advfilter_cli
