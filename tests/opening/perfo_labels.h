// Reading diagnostics back in the tests of the open operations.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace advfilter_test {

// The labels of the timing blocks in `out`, in order.
inline std::vector<std::string> PerfoLabels(const std::string& out) {
  static const std::string kHead = "==========[ PERFO ]=====[ ";
  std::vector<std::string> labels;
  for (std::size_t at = out.find(kHead); at != std::string::npos; at = out.find(kHead, at + 1)) {
    const std::size_t start = at + kHead.size();
    labels.push_back(out.substr(start, out.find(" ]", start) - start));
  }
  return labels;
}

// `out` without its timing blocks (each four lines).
inline std::string WithoutPerfo(const std::string& out) {
  std::istringstream in(out);
  std::string kept;
  std::string line;
  int skip = 0;
  while (std::getline(in, line)) {
    if (line.rfind("==========[ PERFO ]", 0) == 0) skip = 4;
    if (skip > 0) {
      --skip;
      continue;
    }
    kept += line;
    if (!in.eof()) kept += '\n';
  }
  return kept;
}

}  // namespace advfilter_test
