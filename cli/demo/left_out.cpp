/*
 * Loads one filter record and the whole structure from a reference-server database, walks the
 * relations down from the root once, and then sorts the objects it reached. The walk leaves two
 * things for the second loop: the order in which objects were first met and, for each object, the
 * relations that lead to it. The second loop has to wait for the walk to end, because only then is
 * an object's list of parent relations complete.
 */
#include "cli/demo/left_out.h"

#include <deque>
#include <stdexcept>

#include "server/database.h"
#include "server/structure.h"

namespace advfilter_cli::demo {

StructureComparison CompareWithStructure(const std::string& path, const std::string& root,
                                         const std::string& filter,
                                         const std::set<std::string>& inResult) {
  refserver::Database db(path);
  const std::optional<refserver::FilterRecord> record = db.FindFilter(filter);
  if (!record) throw std::runtime_error("no filter " + filter + " in " + path);
  refserver::Condition condition;
  try {
    condition = refserver::Condition::Parse(record->condition);
  } catch (const refserver::ConditionError& e) {
    throw std::runtime_error("the condition of filter " + filter + ": " + e.message);
  }
  const refserver::Structure structure = refserver::Structure::Load(db);
  const long top = structure.FindObject(root);
  if (top < 0) throw std::runtime_error("no object " + root + " in " + path);

  // Breadth first, so that objects come in the order of their depth.
  const auto& objects = structure.Objects();
  const auto& relations = structure.Relations();
  std::vector<std::uint32_t> order;
  std::vector<bool> seen(objects.size(), false);
  std::vector<std::vector<std::uint32_t>> parentRelations(objects.size());
  std::deque<std::uint32_t> queue{static_cast<std::uint32_t>(top)};
  // The root is marked as seen but never enters `order`, so it is not counted or reported even
  // when a relation leads back to it.
  seen[static_cast<std::size_t>(top)] = true;
  StructureComparison out;
  while (!queue.empty()) {
    const std::uint32_t o = queue.front();
    queue.pop_front();
    for (const std::uint32_t r : objects[o].relations) {
      ++out.relations;
      const std::uint32_t child = relations[r].child;
      // Recorded before the test of `seen`, so an object met again through another parent gets
      // that relation too. Only the first meeting queues it, which also ends the walk on a cycle.
      // With a root above A and B that both hold C, the walk counts 4 relations and 3 objects, and
      // C has two parent relations.
      parentRelations[child].push_back(r);
      if (seen[child]) continue;
      seen[child] = true;
      order.push_back(child);
      queue.push_back(child);
    }
  }
  out.objects = order.size();

  for (const std::uint32_t o : order) {
    const refserver::StructureObject& object = objects[o];
    // `inResult` holds physical ids. This test comes before the condition, so an object in the
    // result is counted whether or not the condition matches it.
    if (inResult.count(std::string(object.physicalId))) {
      ++out.inResult;
      continue;
    }
    if (!condition.Matches(refserver::Structure::SubjectOf(object))) continue;
    LeftOutObject left{std::string(object.name), std::string(object.type), {}};
    for (const std::uint32_t r : parentRelations[o]) {
      left.reachedBy.push_back(std::string(relations[r].type) + " from " +
                               std::string(objects[relations[r].parent].name));
    }
    out.leftOut.push_back(std::move(left));
  }
  return out;
}

}  // namespace advfilter_cli::demo
