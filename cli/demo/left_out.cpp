/*
 * Walks a structure database down from the given roots, then tells which objects a filter's
 * condition keeps although the result lacks them. CompareWithStructure gathers counts and left-out
 * objects in a StructureComparison, and LeftOutReport turns that into indented text without
 * touching the database. The walk finishes before any object is judged, because an object's parent
 * relations are complete only once all its parents have been expanded.
 */
#include "cli/demo/left_out.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "platform/text/printable.h"

#include "server/database.h"
#include "server/structure.h"

namespace advfilter_cli::demo {

StructureComparison CompareWithStructure(const std::string& path,
                                         const std::vector<std::string>& roots,
                                         const std::string& filter,
                                         const std::set<std::string>& inResult) {
  refserver::Database db(path, refserver::Database::Mode::kExisting);
  const std::optional<refserver::FilterRecord> record = db.FindFilter(filter);
  if (!record) throw std::runtime_error("no filter " + filter + " in " + path);
  refserver::Condition condition;
  try {
    condition = refserver::Condition::Parse(record->condition);
  } catch (const refserver::ConditionError& e) {
    throw std::runtime_error("the condition of filter " + filter + ": " + e.message);
  }
  const refserver::Structure structure = refserver::Structure::Load(db);
  // Breadth first, so that objects come in the order of their depth.
  const auto& objects = structure.Objects();
  const auto& relations = structure.Relations();
  std::vector<std::uint32_t> order;
  // One flag per object index, set when the object is queued: shared children and cycles are
  // expanded once, and the walk ends.
  std::vector<bool> seen(objects.size(), false);
  std::vector<std::vector<std::uint32_t>> parentRelations(objects.size());
  std::deque<std::uint32_t> queue;
  StructureComparison out;
  for (const std::string& root : roots) {
    const long top = structure.FindObject(root);
    // A negative index means not found, and must be caught before the casts to unsigned below.
    if (top < 0) throw std::runtime_error("no object " + root + " in " + path);
    // A root given twice is walked and counted once.
    if (seen[static_cast<std::size_t>(top)]) continue;
    ++out.roots;
    seen[static_cast<std::size_t>(top)] = true;
    queue.push_back(static_cast<std::uint32_t>(top));
  }
  while (!queue.empty()) {
    const std::uint32_t o = queue.front();
    queue.pop_front();
    for (const std::uint32_t r : objects[o].relations) {
      ++out.relations;
      const std::uint32_t child = relations[r].child;
      // Recorded before the seen check: with A above B and C, and both above D, the walk counts 3
      // objects and 4 relations, and D keeps two parent relations. A root met again as a child
      // gains its relation here but never enters `order`, so it is neither counted as an object
      // nor reported.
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
    // Presence in the result is tested before the condition, so `inResult` also counts objects
    // that the condition would not match.
    if (inResult.count(std::string(object.physicalId))) {
      ++out.inResult;
      continue;
    }
    if (!condition.Matches(refserver::Structure::SubjectOf(object))) continue;
    LeftOutObject left{
        std::string(object.physicalId), std::string(object.name), std::string(object.type), {}};
    for (const std::uint32_t r : parentRelations[o]) {
      const refserver::StructureObject& parent = objects[relations[r].parent];
      left.reaches.push_back({std::string(relations[r].type), std::string(parent.physicalId),
                              std::string(parent.type), std::string(parent.name)});
    }
    out.leftOut.push_back(std::move(left));
  }
  return out;
}

std::string LeftOutReport(const StructureComparison& c, const std::string& indent,
                          bool givenConditions) {
  using vak_text::Printable;
  std::string text = indent + (c.roots == 1 ? "Below the root" : "Below the roots") +
                     ", the database holds " + std::to_string(c.objects) + " objects and " +
                     std::to_string(c.relations) + " relations;\n" + indent +
                     std::to_string(c.inResult) + " of those objects are on the paths.\n";
  if (c.leftOut.empty()) {
    return text + indent +
           "Nothing that the filter's condition keeps is missing from the result.\n";
  }
  text += indent +
          "The filter's condition keeps these too, but the default exclusions (of object\n" +
          indent + "types, and of relation types on the way)" +
          (givenConditions ? " or the given conditions" : "") + " left them out:\n";
  // Labels are made printable before they are measured, so the padding fits what is printed. With
  // labels of 10 and 14 bytes the width is 14 and they get 6 and 2 blanks, which puts both "by"
  // texts at the same offset.
  std::size_t width = 0;
  std::vector<std::string> what;
  for (const LeftOutObject& o : c.leftOut) {
    what.push_back(Printable(o.name) + " (" + Printable(o.type) + ")");
    width = std::max(width, what.back().size());
  }
  for (std::size_t i = 0; i < c.leftOut.size(); ++i) {
    std::string by;
    for (const LeftOutReach& r : c.leftOut[i].reaches) {
      by += (by.empty() ? "" : "; ") + Printable(r.relationType + " from " + r.parentName);
    }
    text +=
        indent + "  " + what[i] + std::string(width + 2 - what[i].size(), ' ') + "by " + by + "\n";
  }
  return text;
}

}  // namespace advfilter_cli::demo
