// The product-structure database of the reference server, in SQLite.
//
// Tables: object_types and relation_types (a type and its parent type, empty at the top),
// objects, relations (parent object to child object), attributes (name and value, owned by an
// object or a relation), filters and filter_roots (the roots of a filter, in order). The schema
// is created when a file is opened to be written, and required when it is opened to be served.
// Every statement is prepared once with placeholders; no SQL is ever composed from data.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/condition.h"

struct sqlite3;

namespace refserver {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TypeRecord {
  std::string name;
  std::string parent;  // empty for a type at the top of its hierarchy
};

struct ObjectRecord {
  std::string physicalId;
  std::string type;
  std::string name;
  std::vector<Attribute> attributes;
};

struct RelationRecord {
  std::string physicalId;
  std::string type;
  std::string name;
  std::string parent;  // physical identifier of the parent object
  std::string child;   // physical identifier of the child object
  std::vector<Attribute> attributes;
};

struct FilterRecord {
  std::string physicalId;
  std::string title;
  std::string name;
  std::string description;
  bool vdrp = false;               // roots: the ext-pos root, then the axis-system root
  std::vector<std::string> roots;  // physical identifiers, in order
  std::string condition;           // objects the filter keeps (condition grammar)
};

// One connection; its calls may come from several threads (they are serialised).
class Database {
 public:
  enum class Mode {
    kCreate,    // the file and the schema are created when missing
    kExisting,  // the file must exist and hold the whole schema
  };
  // Opens the file. Throws DatabaseError.
  explicit Database(const std::string& path, Mode mode = Mode::kCreate);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A transaction around many writes (much faster for large databases).
  void Begin();
  void Commit();
  // A transaction for a new file that nobody reads meanwhile: no journal, no sync, and the
  // indexes of the large tables built once at the end instead of row by row. A load that fails
  // leaves the file unusable, to be thrown away (CreateDatabaseFile does).
  void BeginBulkLoad();
  void EndBulkLoad();

  void AddObjectType(const TypeRecord& type);
  void AddRelationType(const TypeRecord& type);
  void AddObject(const ObjectRecord& object);
  void AddRelation(const RelationRecord& relation);
  void AddFilter(const FilterRecord& filter);

  // The rows one by one, in the order they were added, without records: the texts are valid
  // during the call only. With a range, only the rows whose row numbers lie in it.
  using ObjectRow =
      std::function<void(std::string_view id, std::string_view type, std::string_view name)>;
  using RelationRow =
      std::function<void(std::string_view id, std::string_view type, std::string_view name,
                         std::string_view parent, std::string_view child)>;
  struct RowRange {
    long long first = 0, last = -1;  // row numbers, both included
  };
  void EachObject(const ObjectRow& row);
  void EachObject(RowRange range, const ObjectRow& row);
  void EachRelation(const RelationRow& row);
  void EachRelation(RowRange range, const RelationRow& row);
  // The row numbers of a large table ("objects", "relations"), first to last.
  RowRange Rows(std::string_view table);
  const std::string& Path() const { return path_; }
  void EachAttribute(const std::function<void(std::string_view owner, std::string_view name,
                                              std::string_view value)>& row);

  std::vector<TypeRecord> ObjectTypes();
  std::vector<TypeRecord> RelationTypes();
  // With their attributes, in the order they were added.
  std::vector<ObjectRecord> Objects();
  std::vector<RelationRecord> Relations();

  long long CountObjects();
  bool HasObjects();
  long long CountFilters();

  std::optional<FilterRecord> FindFilter(std::string_view physicalId);
  // Filters that have `root` among their roots, in the order they were added.
  std::vector<FilterRecord> FiltersOfRoot(std::string_view root);

 private:
  struct Statements;

 public:
  struct Pending;  // rows of a bulk load not yet written

 private:
  void WritePending(bool all);
  void AddAttributes(std::string_view owner, const std::vector<Attribute>& attributes);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> st_;
  std::unique_ptr<Pending> pending_;  // during a bulk load
  std::mutex mutex_;
};

// Creates a database at `path`, which must not exist, with what `write` puts into it. It is
// written under another name and takes its own name only once complete, so that an interrupted
// creation never leaves a database that looks usable. Throws DatabaseError.
void CreateDatabaseFile(const std::string& path, const std::function<void(Database&)>& write);

}  // namespace refserver
