// The calls of `advfilter probe`, one JSON object a line: the lines of a text that arrives in
// pieces, each read into a call and checked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace advfilter_cli {

struct ProbeCall {
  std::string op;  // "usage", "start" or "end"
  std::string app;
  std::vector<std::string> texts;  // always four
  long long number = 0;
  std::string step;
};

// A line that is not a call, or is too long to be one: the message names the line
// ("probe line 3: \"op\" must be \"usage\", \"start\" or \"end\"").
struct ProbeCallError {
  std::string message;
  bool pastBound = false;  // a line past kMaxProbeLineBytes
};

// The longest line taken: a call is a few short texts, and an endless line (/dev/zero) is
// refused at this length instead of held until memory runs out.
inline constexpr std::size_t kMaxProbeLineBytes = std::size_t{4} << 20;

// Reads one line into a call; throws ProbeCallError when it is not one.
ProbeCall ParseProbeCall(std::string_view text, int lineNumber);

// Splits a text given piece by piece into lines (without their LF), each handed with its number
// (from 1) as soon as it is whole; End hands the last one when it has no LF. Throws
// ProbeCallError for a line longer than kMaxProbeLineBytes, once it passes the length.
class ProbeLines {
 public:
  using Take = std::function<void(const std::string& line, int lineNumber)>;
  explicit ProbeLines(Take take) : take_(std::move(take)) {}
  void Add(const char* data, std::size_t size);
  void End();

 private:
  Take take_;
  std::string line_;
  int lineNumber_ = 1;
};

}  // namespace advfilter_cli
