#include "server/generator.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "server/physical_id.h"
#include "server/types.h"

namespace refserver {

namespace {

enum class Kind : std::uint8_t { kProduct, kAssembly, kPart, kPort, kStudy, kShape };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kProduct:
      return "Product";
    case Kind::kAssembly:
      return "Assembly";
    case Kind::kPart:
      return "Part";
    case Kind::kPort:
      return "Port";
    case Kind::kStudy:
      return "Study";
    case Kind::kShape:
      return "Shape";
  }
  return "";
}

const char* TypeOf(Kind kind) {
  switch (kind) {
    case Kind::kProduct:
    case Kind::kAssembly:
      return "Assembly";
    case Kind::kPart:
    case Kind::kStudy:
      return "Part";
    case Kind::kPort:
      return "ElecPort";
    case Kind::kShape:
      return "Drawing";
  }
  return "";
}

// A small deterministic generator, so that the same options give the same database.
class Random {
 public:
  double Next() { return static_cast<double>(Bits() >> 11) * 0x1.0p-53; }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Bits() % n); }

 private:
  std::uint64_t Bits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_ = 0x5EED;
};

class GeneratorWriter {
 public:
  GeneratorWriter(Database& db, const GeneratorOptions& options, GeneratedDatabase& out)
      : db_(db), options_(options), out_(out) {}

  bool Room() const { return out_.objects < options_.objects; }

  std::uint32_t Object(Kind kind, bool electrical) {
    const auto n = static_cast<std::uint32_t>(out_.objects++);
    kinds_.push_back(kind);
    uses_.push_back(0);
    object_.physicalId = ObjectId(n);
    object_.type = TypeOf(kind);
    object_.name = NameOf(kind);
    object_.name += ' ';
    object_.name += std::to_string(n);
    // Only assemblies and parts carry attributes: no filter looks for them elsewhere. Each has
    // a revision, and each part a material, as a bill of materials shows them.
    static constexpr const char* kMaterials[] = {"Steel", "Aluminium", "Copper", "Nylon", "Rubber"};
    static constexpr const char* kRevisions[] = {"A", "B", "C"};
    object_.attributes.clear();
    if (kind == Kind::kAssembly || kind == Kind::kPart) {
      object_.attributes.emplace_back("discipline", electrical ? "Electrical" : "Mechanical");
      object_.attributes.emplace_back("hasBinary", n % 2 == 0 ? "true" : "false");
      if (kind == Kind::kPart) object_.attributes.emplace_back("material", kMaterials[n % 5]);
      object_.attributes.emplace_back("revision", kRevisions[n % 3]);
    }
    db_.AddObject(object_);
    if (options_.progress && out_.objects % 65536 == 0) options_.progress(out_.objects);
    return n;
  }

  // An instance of `child` below `parent`, named after its reference and its rank among the
  // reference's instances, as in "Part 12.3".
  void Instance(std::uint32_t parent, std::uint32_t child) {
    ++out_.instances;
    Relation("VPMInstance", parent, child,
             std::string(NameOf(kinds_[child])) + " " + std::to_string(child) + "." +
                 std::to_string(++uses_[child]));
  }

  void Relation(const char* type, std::uint32_t parent, std::uint32_t child, std::string name) {
    const std::size_t n = out_.relations++;
    relation_.physicalId = SequentialId(relationPrefix_, n);
    relation_.type = type;
    relation_.name = std::move(name);
    relation_.parent = ObjectId(parent);
    relation_.child = ObjectId(child);
    db_.AddRelation(relation_);
  }

  void Relation(const char* type, std::uint32_t parent, std::uint32_t child) {
    Relation(type, parent, child, std::string(type) + "." + std::to_string(out_.relations));
  }

  std::string ObjectId(std::uint32_t n) const { return SequentialId(objectPrefix_, n); }

  // Identifiers that grow with the order of writing, as those of many PLM systems do, so that
  // the indexes of the database grow at their end: a fixed half, then the number in hex.
  static std::string SequentialId(const std::string& prefix, std::uint64_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id = prefix;
    id.resize(32);
    for (int i = 31; i >= 16; --i, n >>= 4) id[static_cast<std::size_t>(i)] = kHex[n & 15];
    return id;
  }

 private:
  Database& db_;
  const GeneratorOptions& options_;
  GeneratedDatabase& out_;
  std::vector<Kind> kinds_;
  std::vector<std::uint32_t> uses_;  // instances of each object so far
  ObjectRecord object_;              // reused, so that rows do not allocate
  RelationRecord relation_;
  const std::string objectPrefix_ = MakePhysicalId("generated/object").substr(0, 16);
  const std::string relationPrefix_ = MakePhysicalId("generated/relation").substr(0, 16);
};

struct Assembly {
  std::uint32_t object;
  std::uint32_t level;        // 0 for the root
  std::uint64_t occurrences;  // paths from the root to it
};

}  // namespace

GeneratedDatabase Generate(Database& db, const GeneratorOptions& options) {
  GeneratedDatabase out;
  db.BeginBulkLoad();
  AddStandardTypes(db);
  GeneratorWriter w(db, options, out);
  const double partReuse = std::clamp(options.reuse, 0.0, 1.0);
  const double assemblyReuse = partReuse / 4;
  const std::size_t fanout = std::max<std::size_t>(options.fanout, 1);
  // Below an assembly that is not on the last level: `fanout` sub-assemblies, then a quarter as
  // many parts (one at least); on the last level `fanout` parts.
  const std::size_t subAssemblies = fanout;
  const std::size_t partsBelow = std::max<std::size_t>(1, fanout / 4);
  Random random;

  const std::uint32_t root = w.Object(Kind::kProduct, false);
  out.rootId = w.ObjectId(root);
  std::vector<Assembly> assemblies{{root, 0, 1}};
  std::vector<std::size_t> levelStart{0, 1};  // first assembly of each level
  std::vector<std::uint32_t> parts;
  std::size_t madeAssemblies = 1;

  for (std::size_t next = 0; next < assemblies.size() && w.Room(); ++next) {
    const Assembly parent = assemblies[next];
    const std::size_t level = parent.level + 1;
    if (level >= levelStart.size()) levelStart.push_back(assemblies.size());
    const bool last = level >= options.depth;
    const std::size_t slots = last ? fanout : subAssemblies + partsBelow;
    std::uint32_t previous = 0;
    std::size_t previousAssembly = 0;  // its place in `assemblies` when it is one
    bool hasPrevious = false;
    for (std::size_t slot = 0; slot < slots && w.Room(); ++slot) {
      const bool assembly = !last && slot < subAssemblies;
      if (slot == subAssemblies) hasPrevious = false;  // from sub-assemblies to parts
      const double draw = random.Next();
      const double share = assembly ? assemblyReuse : partReuse;
      std::uint32_t child = 0;
      std::size_t childAssembly = 0;
      bool reused = false;
      if (draw < share / 2 && hasPrevious) {
        child = previous;  // again in the same assembly
        childAssembly = previousAssembly;
        reused = true;
      } else if (draw < share) {
        if (assembly && assemblies.size() > levelStart[level]) {
          const std::size_t first = levelStart[level];
          childAssembly = first + random.Below(assemblies.size() - first);
          child = assemblies[childAssembly].object;
          reused = true;
        } else if (!assembly && !parts.empty()) {
          child = parts[random.Below(parts.size())];
          reused = true;
        }
      }
      const bool electrical = random.Below(3) == 0;
      if (!reused) {
        child = w.Object(assembly ? Kind::kAssembly : Kind::kPart, electrical);
        if (assembly) {
          childAssembly = assemblies.size();
          assemblies.push_back({child, static_cast<std::uint32_t>(level), 0});
          if (++madeAssemblies % 5 == 0 && w.Room()) {
            w.Relation("Contributes To", child, w.Object(Kind::kStudy, electrical));
          }
        } else {
          parts.push_back(child);
          ++out.keptParts;
          if (w.Room()) w.Relation("PortAggregation", child, w.Object(Kind::kPort, true));
          if (w.Room()) {
            w.Relation("DerivedOutputRelationship", child, w.Object(Kind::kShape, electrical));
          }
        }
      }
      w.Instance(parent.object, child);
      out.occurrences += parent.occurrences;
      out.levels = std::max(out.levels, level);
      // An assembly of the next level is still waiting to be expanded: its paths add up.
      if (assembly) {
        assemblies[childAssembly].occurrences += parent.occurrences;
      } else {
        out.keptPaths += parent.occurrences;
      }
      previous = child;
      previousAssembly = childAssembly;
      hasPrevious = true;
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
  db.EndBulkLoad();
  if (options.progress) options.progress(out.objects);
  return out;
}

GeneratedDatabase GenerateDatabase(const std::string& path, const GeneratorOptions& options) {
  GeneratedDatabase made;
  CreateDatabaseFile(path, [&](Database& db) { made = Generate(db, options); });
  return made;
}

}  // namespace refserver
