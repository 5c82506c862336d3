// The two large answers, the expand answer and the resolution answer, written piece by piece
// while they are sent, so that the memory of a request does not grow with its answer.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/expand.h"
#include "server/structure.h"

namespace refserver {

class Database;

// Writes the next part of an answer into `out`, about `budget` bytes; false once it is complete.
class AnswerWriter {
 public:
  virtual ~AnswerWriter() = default;
  virtual bool Write(std::string& out, std::size_t budget) = 0;
};

struct ExpandSummary {
  std::string label;
  std::uint32_t root = 0;
  std::size_t paths = 0;
  std::string stoppedBy;  // empty when the walk ended
};

// {"results": [ITEM..., PATH...], "partial": BOOL, "expands": [SUMMARY...]}
std::unique_ptr<AnswerWriter> ExpandAnswer(const Structure& structure, ExpandResult result,
                                           std::vector<ExpandSummary> summaries,
                                           std::vector<std::string> selectObject,
                                           std::vector<std::string> selectRelation);

// {"objects": [{"physicalid", "type", "name"}, ...]} for the identifiers of the request's
// "physicalids" (checked: an array of strings) that name an object, a relation or a saved filter
// (of type `filterType`), in their order.
std::unique_ptr<AnswerWriter> ResolveAnswer(const Structure& structure, Database& db,
                                            boost::json::value request, std::string filterType);

}  // namespace refserver
