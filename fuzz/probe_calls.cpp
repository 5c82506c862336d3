// The calls of `advfilter probe`, fed with any file content cut into pieces at the input's
// first byte: every line is a call of one of the three forms, or is refused with a message
// that names it; no line passes the line bound.

#include <algorithm>
#include <string>

#include "cli/commands/probe_calls.h"
#include "fuzz/fuzz_target.h"

ADVFILTER_FUZZ_TARGET(probe_calls) {
  using advfilter_cli::ProbeCall;
  const std::string_view text = advfilter_fuzz::Text(data, size);
  const std::size_t piece = size == 0 ? 1 : static_cast<std::size_t>(data[0]) + 1;
  int lines = 0;
  try {
    advfilter_cli::ProbeLines reader([&lines](const std::string& line, int number) {
      ADVFILTER_FUZZ_CHECK(number == ++lines);
      ADVFILTER_FUZZ_CHECK(line.size() <= advfilter_cli::kMaxProbeLineBytes);
      ADVFILTER_FUZZ_CHECK(line.find('\n') == std::string::npos);
      try {
        const ProbeCall call = advfilter_cli::ParseProbeCall(line, number);
        ADVFILTER_FUZZ_CHECK(call.op == "usage" || call.op == "start" || call.op == "end");
        ADVFILTER_FUZZ_CHECK(call.op == "end" || call.texts.size() == 4);
      } catch (const advfilter_cli::ProbeCallError& e) {
        ADVFILTER_FUZZ_CHECK(e.message.rfind("probe line " + std::to_string(number), 0) == 0);
      }
    });
    for (std::size_t at = 0; at < text.size(); at += piece) {
      reader.Add(text.data() + at, std::min(piece, text.size() - at));
    }
    reader.End();
  } catch (const advfilter_cli::ProbeCallError& e) {
    ADVFILTER_FUZZ_CHECK(e.message.find("longer than") != std::string::npos);
  }
  return 0;
}
