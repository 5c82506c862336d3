// advfilter probe [FILE]: runs probe calls, one JSON object a line, and lists the events that
// the usage service recorded.

#include <boost/json.hpp>
#include <cstring>
#include <functional>
#include <set>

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

// The longest probe line taken: a call is a few short texts, and an endless line (/dev/zero) is
// refused at this length instead of read until memory runs out.
constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

// Gives each line of `path` ("-": standard input) in turn, without its line break, with its
// number; the file is read piece by piece, within kMaxInputBytes in all.
void ForEachLine(const std::string& path,
                 const std::function<void(const std::string&, int)>& take) {
  InputReader input(path, kMaxInputBytes);
  std::string line;
  int lineNumber = 1;
  char buffer[65536];
  auto tooLong = [&] {
    Fail("probe line " + std::to_string(lineNumber),
         "longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB, the most a line may hold");
  };
  while (const std::size_t n = input.Read(buffer, sizeof buffer)) {
    std::size_t at = 0;
    while (at < n) {
      const char* end = static_cast<const char*>(std::memchr(buffer + at, '\n', n - at));
      const std::size_t stop = end ? static_cast<std::size_t>(end - buffer) : n;
      if (line.size() + (stop - at) > kMaxLineBytes) tooLong();
      line.append(buffer + at, stop - at);
      at = stop;
      if (!end) break;
      ++at;
      take(line, lineNumber++);
      line.clear();
    }
  }
  if (!line.empty()) take(line, lineNumber);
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
             "'{\"op\":\"usage\",\"app\":\"CLI\",\"texts\":[\"execute\"],\"number\":1}'");
  cmd->callback([&options, &run, file] {
    // Every line is checked before any call is made.
    std::vector<ProbeCall> calls;
    ForEachLine(*file, [&calls](const std::string& text, int lineNumber) {
      if (text.find_first_not_of(" \t\r") == std::string::npos) return;
      calls.push_back(ParseCall(text, lineNumber));
    });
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
