// The two large answers, the expand answer and the resolution answer, written piece by piece
// while they are sent, so that the memory of a request does not grow with its answer. Every
// text they hold is valid UTF-8 (the structure keeps its texts so).
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/condition.h"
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

// One expand of a batch with what its counting walk found, the conditions held here so that
// they last as long as the answer.
struct AnsweredExpand {
  std::string label;
  std::uint32_t root = 0;
  std::optional<Condition> object, relation, keep;
  long maxPaths = -1;
  long timeoutMs = -1;
  std::size_t paths = 0;  // found by CountPaths, and written
  std::string stoppedBy;  // empty when the walk ended

  ExpandSpec Spec() const;
};

// {"results": [ITEM..., PATH...], "partial": BOOL, "expands": [SUMMARY...]}, written while the
// expands are walked again: each path's objects and relations not answered before, then the
// path when `paths` is set. An expand's walk stops after the paths it counted, so that a
// limit stops it where it stopped the count. The memory of the answer is that of the deepest
// path, whatever its length.
std::unique_ptr<AnswerWriter> ExpandAnswer(const Structure& structure,
                                           std::vector<AnsweredExpand> expands, bool paths,
                                           std::vector<std::string> selectObject,
                                           std::vector<std::string> selectRelation);

// `inner` with its pieces after the first written ahead on a thread of its own, at most two
// ahead of the one asked for, so that writing the answer and sending it overlap; an answer that
// is whole in its first piece starts no thread. What the inner writer throws is thrown to the
// caller after the pieces written before it. The budget of every piece is the first one's.
std::unique_ptr<AnswerWriter> WrittenAhead(std::unique_ptr<AnswerWriter> inner);

// {"objects": [{"physicalid", "type", "name"}, ...]} for the identifiers of the request's
// "physicalids" (checked: an array of strings) that name an object, a relation or a saved filter
// (of type `filterType`), in their order.
std::unique_ptr<AnswerWriter> ResolveAnswer(const Structure& structure, Database& db,
                                            boost::json::value request, std::string filterType);

}  // namespace refserver
