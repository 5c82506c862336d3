#include "server/generator.h"

#include <deque>
#include <filesystem>
#include <utility>

#include "server/physical_id.h"
#include "server/types.h"

namespace refserver {

namespace {

class GeneratorWriter {
 public:
  GeneratorWriter(Database& db, GeneratedDatabase& out) : db_(db), out_(out) {}

  std::string Object(const char* type, const std::string& prefix, bool electrical) {
    const std::size_t n = out_.objects++;
    ObjectRecord o{MakePhysicalId("generated/object/" + std::to_string(n)),
                   type,
                   prefix + " " + std::to_string(n),
                   {}};
    o.attributes.emplace_back("discipline", electrical ? "Electrical" : "Mechanical");
    o.attributes.emplace_back("hasBinary", n % 2 == 0 ? "true" : "false");
    db_.AddObject(o);
    return o.physicalId;
  }

  void Relation(const char* type, const std::string& parent, const std::string& child) {
    const std::size_t n = out_.relations++;
    db_.AddRelation({MakePhysicalId("generated/relation/" + std::to_string(n)),
                     type,
                     std::string(type) + "." + std::to_string(n),
                     parent,
                     child,
                     {}});
  }

 private:
  Database& db_;
  GeneratedDatabase& out_;
};

}  // namespace

GeneratedDatabase Generate(Database& db, const GeneratorOptions& options) {
  GeneratedDatabase out;
  db.Begin();
  AddStandardTypes(db);
  GeneratorWriter w(db, out);
  out.rootId = w.Object("Assembly", "Product", false);
  std::deque<std::pair<std::string, std::size_t>> assemblies{{out.rootId, 0}};  // id, level
  std::size_t assembliesMade = 1;
  auto room = [&] { return out.objects < options.objects; };
  while (!assemblies.empty() && room()) {
    const auto [parent, level] = assemblies.front();
    assemblies.pop_front();
    for (std::size_t i = 0; i < options.fanout && room(); ++i) {
      const bool electrical = (out.objects % 3) == 0;
      if (level + 1 < options.depth) {
        const std::string child = w.Object("Assembly", "Assembly", electrical);
        w.Relation("VPMInstance", parent, child);
        assemblies.emplace_back(child, level + 1);
        if (++assembliesMade % 5 == 0 && room()) {
          w.Relation("Contributes To", child, w.Object("Part", "Study", electrical));
        }
      } else {
        const std::string part = w.Object("Part", "Part", electrical);
        w.Relation("VPMInstance", parent, part);
        if (room()) w.Relation("PortAggregation", part, w.Object("ElecPort", "Port", true));
      }
    }
  }
  out.filterId = MakePhysicalId("generated/filter/parts");
  db.AddFilter({out.filterId,
                "Generated parts",
                "GENERATED-PARTS",
                "Every part of the generated product",
                false,
                {out.rootId},
                "(flattenedtaxonomies:\"types/Part\")"});
  db.Commit();
  return out;
}

GeneratedDatabase GenerateDatabase(const std::string& path, const GeneratorOptions& options) {
  GeneratedDatabase made;
  CreateDatabaseFile(path, [&](Database& db) { made = Generate(db, options); });
  return made;
}

}  // namespace refserver
