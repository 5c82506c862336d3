/*
 * Keeps types, objects, relations, attributes and filters in an SQLite file and reads them back. A
 * Database owns one connection and one set of prepared statements, shared by its calls under
 * mutex_, so each use has to leave its statement reset. Rows are added directly, or between
 * BeginBulkLoad and EndBulkLoad, where objects, relations and attributes gather in Pending and go
 * out in batches while the large indexes are absent. Reading streams rows to a callback or builds
 * whole records. SQLite failures become DatabaseError. CreateDatabaseFile writes under a temporary
 * name and links the real one at the end.
 */
#include "server/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unordered_map>

#include "platform/text/utf8.h"

namespace refserver {

using vak_text::ValidUtf8;

namespace {

// Looked up when a file is opened without kCreate. A table added to kSchema belongs here too, or a
// file lacking it passes the check and fails later with a less clear message.
const char* const kTables[] = {"object_types", "relation_types", "objects",     "relations",
                               "attributes",   "filters",        "filter_roots"};

// IF NOT EXISTS lets the list run on a file that already has the tables.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS object_types ("
    " name TEXT PRIMARY KEY, parent TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS relation_types ("
    " name TEXT PRIMARY KEY, parent TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS objects ("
    " physicalid TEXT NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS relations ("
    " physicalid TEXT NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL,"
    " parent TEXT NOT NULL, child TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS attributes ("
    " owner TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS filters ("
    " physicalid TEXT PRIMARY KEY, title TEXT NOT NULL, name TEXT NOT NULL,"
    " description TEXT NOT NULL, vdrp INTEGER NOT NULL, condition TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS filter_roots ("
    " filter TEXT NOT NULL REFERENCES filters(physicalid), position INTEGER NOT NULL,"
    " root TEXT NOT NULL, PRIMARY KEY (filter, position))",
    "CREATE INDEX IF NOT EXISTS filter_roots_root ON filter_roots(root)",
};

// The indexes of the large tables, kept apart from the tables so that a bulk load builds each
// of them once, at its end, rather than row by row in the random order of the identifiers.
struct IndexDefinition {
  // Has to be the name used in `create`, since BeginBulkLoad drops the index by it.
  const char* name;
  const char* create;
};
constexpr std::size_t kBatch = 64;  // rows per statement of a bulk load

// The index on attributes is also what lets INSERT OR REPLACE find an earlier value of the same
// owner and name.
const IndexDefinition kLargeIndexes[] = {
    {"objects_id", "CREATE UNIQUE INDEX IF NOT EXISTS objects_id ON objects(physicalid)"},
    {"relations_id", "CREATE UNIQUE INDEX IF NOT EXISTS relations_id ON relations(physicalid)"},
    {"attributes_owner",
     "CREATE UNIQUE INDEX IF NOT EXISTS attributes_owner ON attributes(owner, name)"},
};

// One prepared statement, reset and unbound after each use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // On failure SQLite leaves stmt_ null, so nothing is left to finalize when the constructor
    // throws and the destructor does not run.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw DatabaseError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The text must stay as it is until the statement is reset: every use binds, steps and
  // resets within one call.
  Statement& Bind(int index, std::string_view text) {
    // Parameters count from 1. SQLITE_STATIC makes SQLite read the caller's bytes without copying
    // them.
    Check(
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
    return *this;
  }
  Statement& Bind(int index, long long value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // Steps once: true while a row is available.
  bool Step() {
    // A result other than a row or the end is an error and makes Check throw, so the last return
    // is not reached.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Check(rc);
    return false;
  }
  // Runs a statement that returns no row, then makes it ready for the next use.
  void Run() {
    // The guard resets the statement even when Step throws; the exception holds its own copy of
    // the message by then.
    struct Reset {
      Statement& s;
      ~Reset() { s.Reset(); }
    } reset{*this};
    Step();
  }
  void Reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings. Without this call the statement would go on pointing at
    // texts that its caller may have freed.
    sqlite3_clear_bindings(stmt_);
  }
  std::string Text(int column) const {
    // The text is asked for before its length, because the call may convert the value and the
    // length must be that of the converted text. A NULL column gives an empty string.
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }
  // Points into memory of SQLite, good only until the statement steps again or is reset.
  std::string_view View(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string_view();
  }
  long long Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  void Check(int rc) const {
    // The message is that of the latest failed call on the connection, so it is read before any
    // other call.
    if (rc != SQLITE_OK) throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement used for reading when the reader leaves, normally or by an exception.
struct Reading {
  Statement& s;
  ~Reading() { s.Reset(); }
};

long long Count(Statement& s) {
  Reading reading{s};
  return s.Step() ? s.Int(0) : 0;
}

void RunOnce(sqlite3* db, const char* sql) { Statement(db, sql).Run(); }

}  // namespace

struct Database::Statements {
  // Preparing fails when a table is absent, so Database creates or checks the tables first.
  // Dropping and rebuilding indexes later is no problem, as SQLite prepares such statements again
  // when the schema has changed.
  explicit Statements(sqlite3* db)
      : begin(db, "BEGIN"),
        commit(db, "COMMIT"),
        addObjectType(db, "INSERT OR REPLACE INTO object_types (name, parent) VALUES (?1, ?2)"),
        addRelationType(db, "INSERT OR REPLACE INTO relation_types (name, parent) VALUES (?1, ?2)"),
        addObject(db, "INSERT INTO objects (physicalid, type, name) VALUES (?1, ?2, ?3)"),
        addRelation(db,
                    "INSERT INTO relations (physicalid, type, name, parent, child)"
                    " VALUES (?1, ?2, ?3, ?4, ?5)"),
        addAttribute(db,
                     "INSERT OR REPLACE INTO attributes (owner, name, value) VALUES (?1, ?2, ?3)"),
        addFilter(db,
                  "INSERT INTO filters (physicalid, title, name, description, vdrp, condition)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
        addFilterRoot(db, "INSERT INTO filter_roots (filter, position, root) VALUES (?1, ?2, ?3)"),
        objectTypes(db, "SELECT name, parent FROM object_types ORDER BY rowid"),
        relationTypes(db, "SELECT name, parent FROM relation_types ORDER BY rowid"),
        objects(db, "SELECT physicalid, type, name FROM objects ORDER BY rowid"),
        relations(db, "SELECT physicalid, type, name, parent, child FROM relations ORDER BY rowid"),
        attributes(db, "SELECT owner, name, value FROM attributes ORDER BY rowid"),
        filterById(db,
                   "SELECT physicalid, title, name, description, vdrp, condition FROM filters"
                   " WHERE physicalid = ?1"),
        filtersOfRoot(db,
                      "SELECT physicalid, title, name, description, vdrp, condition FROM filters"
                      " WHERE physicalid IN (SELECT filter FROM filter_roots WHERE root = ?1)"
                      " ORDER BY rowid"),
        rootsOfFilter(db, "SELECT root FROM filter_roots WHERE filter = ?1 ORDER BY position"),
        addObjects(db, Rows("INSERT INTO objects (physicalid, type, name) VALUES", 3).c_str()),
        addRelations(db,
                     Rows("INSERT INTO relations (physicalid, type, name, parent, child) VALUES", 5)
                         .c_str()),
        addAttributes(
            db, Rows("INSERT OR REPLACE INTO attributes (owner, name, value) VALUES", 3).c_str()),
        objectsIn(db,
                  "SELECT physicalid, type, name FROM objects WHERE rowid BETWEEN ?1 AND ?2"
                  " ORDER BY rowid"),
        relationsIn(db,
                    "SELECT physicalid, type, name, parent, child FROM relations"
                    " WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid"),
        objectRows(db, "SELECT min(rowid), max(rowid) FROM objects"),
        relationRows(db, "SELECT min(rowid), max(rowid) FROM relations"),
        anyObject(db, "SELECT EXISTS (SELECT 1 FROM objects)"),
        countObjects(db, "SELECT count(*) FROM objects"),
        countFilters(db, "SELECT count(*) FROM filters") {}

  Statement begin, commit;
  Statement addObjectType, addRelationType, addObject, addRelation, addAttribute, addFilter,
      addFilterRoot;
  Statement objectTypes, relationTypes, objects, relations, attributes;
  Statement filterById, filtersOfRoot, rootsOfFilter;
  Statement addObjects, addRelations, addAttributes;  // kBatch rows at once
  Statement objectsIn, relationsIn, objectRows, relationRows, anyObject;
  Statement countObjects, countFilters;

  // "INSERT ... VALUES (?, ...), ..." for kBatch rows of `columns` values.
  static std::string Rows(const char* insert, int columns) {
    // Plain ? parameters are numbered from 1 through the whole statement: with 3 columns, row 0
    // has 1 to 3, row 1 has 4 to 6, and 64 rows end at 192. WriteRows counts the same way.
    std::string sql = insert;
    for (std::size_t row = 0; row < kBatch; ++row) {
      sql += row == 0 ? " (" : ", (";
      for (int c = 0; c < columns; ++c) sql += c == 0 ? "?" : ", ?";
      sql += ')';
    }
    return sql;
  }
};

// Rows of a bulk load wait here and go kBatch at a time through one statement, which costs
// SQLite much less than a statement per row.
struct Database::Pending {
  template <std::size_t N>
  struct Table {
    // Entries from `used` on are rows already written, kept for their strings' storage.
    std::vector<std::array<std::string, N>> rows;
    std::size_t used = 0;
    // The row may still hold the texts of an earlier one, so the caller has to assign every
    // column. The reference lasts until the next call, which may grow the vector.
    std::array<std::string, N>& Next() {
      if (used == rows.size()) rows.emplace_back();
      return rows[used++];
    }
  };
  Table<3> objects;
  Table<5> relations;
  Table<3> attributes;
};

namespace {

// Writes the rows waiting in `table`: full batches through `batch`, the rest through `single`.
template <std::size_t N>
void WriteRows(Database::Pending::Table<N>& table, Statement& batch, Statement& single, bool all) {
  // With 70 rows waiting, one batch of 64 is written. The other 6 stay for later, or go through
  // `single` when `all` is set, which leaves the table empty.
  std::size_t row = 0;
  for (; row + kBatch <= table.used; row += kBatch) {
    for (std::size_t r = 0; r < kBatch; ++r) {
      for (std::size_t c = 0; c < N; ++c) {
        // In a table of 3 columns, row 1 and column 2 give parameter 1 * 3 + 2 + 1 = 6.
        batch.Bind(static_cast<int>(r * N + c + 1), table.rows[row + r][c]);
      }
    }
    batch.Run();
  }
  if (all) {
    for (; row < table.used; ++row) {
      for (std::size_t c = 0; c < N; ++c) single.Bind(static_cast<int>(c + 1), table.rows[row][c]);
      single.Run();
    }
  }
  // Rows not written move to the front, keeping the strings' storage for the next ones.
  const std::size_t left = table.used - row;
  for (std::size_t r = 0; r < left; ++r) std::swap(table.rows[r], table.rows[row + r]);
  table.used = left;
}

}  // namespace

// Expects mutex_ to be held by the caller, and does nothing outside a bulk load. Rows keep their
// order within each table, and with it the rowid order that the readers sort by.
void Database::WritePending(bool all) {
  if (!pending_) return;
  WriteRows(pending_->objects, st_->addObjects, st_->addObject, all);
  WriteRows(pending_->relations, st_->addRelations, st_->addRelation, all);
  WriteRows(pending_->attributes, st_->addAttributes, st_->addAttribute, all);
}

Database::Database(const std::string& path, Mode mode) : path_(path) {
  // The connection is serialised by mutex_: SQLite need not lock it again.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                    (mode == Mode::kCreate ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  // A failed open usually still hands back a handle that has to be closed. The message is copied
  // before that, as it belongs to the handle.
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DatabaseError("cannot open database " + path + ": " + message);
  }
  // The destructor does not run when the constructor throws, so the handlers below release the
  // statements and the connection themselves.
  try {
    // Waits up to 5 seconds for a lock held by another connection before a statement fails.
    sqlite3_busy_timeout(db_, 5000);
    // SQLite takes this setting per connection and ignores it inside a transaction, so it is made
    // before any begins.
    RunOnce(db_, "PRAGMA foreign_keys = ON");
    if (mode == Mode::kCreate) {
      for (const char* sql : kSchema) RunOnce(db_, sql);
      for (const IndexDefinition& index : kLargeIndexes) RunOnce(db_, index.create);
    } else {
      Statement table(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
      // Gathers all absent tables, so that one error names them together, for example "filters,
      // filter_roots".
      std::string missing;
      for (const char* name : kTables) {
        // Ends each round with a reset, since a statement cannot be bound again while it is
        // running.
        Reading reading{table};
        table.Bind(1, std::string_view(name));
        if (table.Step() && table.Int(0) == 0)
          missing += std::string(missing.empty() ? "" : ", ") + name;
      }
      if (!missing.empty()) {
        throw DatabaseError("it is not a database of the reference server: it has no table " +
                            missing);
      }
    }
    st_ = std::make_unique<Statements>(db_);
  } catch (const DatabaseError& e) {
    // sqlite3_close refuses to close a connection that still has statements.
    st_.reset();
    sqlite3_close(db_);
    throw DatabaseError("cannot open database " + path + ": " + e.what());
  } catch (...) {
    st_.reset();
    sqlite3_close(db_);
    throw;
  }
}

Database::~Database() {
  st_.reset();  // statements before the connection
  sqlite3_close(db_);
}

// Rows added from here to Commit form one transaction; outside it SQLite commits each statement on
// its own. Transactions do not nest, so a second Begin before Commit throws.
void Database::Begin() {
  std::lock_guard lock(mutex_);
  st_->begin.Run();
}

void Database::Commit() {
  std::lock_guard lock(mutex_);
  st_->commit.Run();
}

// The settings come before BEGIN because SQLite does not change the journal or synchronous mode
// inside a transaction. Setting pending_ is what turns AddObject, AddRelation and AddAttributes to
// batches; types and filters still go row by row, in the same transaction.
void Database::BeginBulkLoad() {
  std::lock_guard lock(mutex_);
  // Nothing to roll back to and nobody to share the file with: a failed load is thrown away.
  RunOnce(db_, "PRAGMA journal_mode = OFF");
  RunOnce(db_, "PRAGMA synchronous = OFF");
  RunOnce(db_, "PRAGMA locking_mode = EXCLUSIVE");
  RunOnce(db_, "PRAGMA cache_size = -262144");  // 256 MiB, for the index builds at the end
  RunOnce(db_, "PRAGMA temp_store = MEMORY");
  for (const IndexDefinition& index : kLargeIndexes) {
    RunOnce(db_, ("DROP INDEX IF EXISTS " + std::string(index.name)).c_str());
  }
  st_->begin.Run();
  pending_ = std::make_unique<Pending>();
}

// The last rows have to be in the tables before the indexes are built, and the commit covers both.
// The indexes are unique, so an identifier added twice, or an attribute name given twice for one
// owner, is found only here and throws.
void Database::EndBulkLoad() {
  std::lock_guard lock(mutex_);
  WritePending(true);
  pending_.reset();
  for (const IndexDefinition& index : kLargeIndexes) RunOnce(db_, index.create);
  st_->commit.Run();
}

// Replacing a type deletes its row and inserts a new one with a new rowid, so a type added again
// moves to the end of what ObjectTypes returns.
void Database::AddObjectType(const TypeRecord& type) {
  std::lock_guard lock(mutex_);
  st_->addObjectType.Bind(1, type.name).Bind(2, type.parent).Run();
}

void Database::AddRelationType(const TypeRecord& type) {
  std::lock_guard lock(mutex_);
  st_->addRelationType.Bind(1, type.name).Bind(2, type.parent).Run();
}

// Takes no lock, since AddObject and AddRelation call it with mutex_ held. In a bulk load it only
// queues rows, and the caller decides when to write them.
void Database::AddAttributes(std::string_view owner, const std::vector<Attribute>& attributes) {
  for (const auto& [name, value] : attributes) {
    if (pending_) {
      auto& row = pending_->attributes.Next();
      row[0] = owner;
      row[1] = name;
      row[2] = value;
      continue;
    }
    st_->addAttribute.Bind(1, owner).Bind(2, name).Bind(3, value).Run();
  }
}

void Database::AddObject(const ObjectRecord& o) {
  std::lock_guard lock(mutex_);
  if (pending_) {
    auto& row = pending_->objects.Next();
    row[0] = o.physicalId;
    row[1] = o.type;
    row[2] = o.name;
    AddAttributes(o.physicalId, o.attributes);
    // Either table may fill first, as one object can bring many attributes. The check follows the
    // whole object, so a count may pass 64: 60 attributes waiting and 10 more make 70, of which 64
    // are written.
    if (pending_->attributes.used >= kBatch || pending_->objects.used >= kBatch) {
      WritePending(false);
    }
    return;
  }
  // A physicalid already present throws here, before any attribute is written.
  st_->addObject.Bind(1, o.physicalId).Bind(2, o.type).Bind(3, o.name).Run();
  AddAttributes(o.physicalId, o.attributes);
}

// The table has no foreign key on parent and child, so a relation can be added before its objects.
void Database::AddRelation(const RelationRecord& r) {
  std::lock_guard lock(mutex_);
  if (pending_) {
    auto& row = pending_->relations.Next();
    row[0] = r.physicalId;
    row[1] = r.type;
    row[2] = r.name;
    row[3] = r.parent;
    row[4] = r.child;
    AddAttributes(r.physicalId, r.attributes);
    if (pending_->attributes.used >= kBatch || pending_->relations.used >= kBatch) {
      WritePending(false);
    }
    return;
  }
  st_->addRelation.Bind(1, r.physicalId)
      .Bind(2, r.type)
      .Bind(3, r.name)
      .Bind(4, r.parent)
      .Bind(5, r.child)
      .Run();
  AddAttributes(r.physicalId, r.attributes);
}

// The filter's own row goes first, because filter_roots refers to it and foreign keys are
// enforced. Roots are numbered from 1, {A, B} becoming (1, A) and (2, B), and rootsOfFilter sorts
// by that number to give the same order back.
void Database::AddFilter(const FilterRecord& f) {
  std::lock_guard lock(mutex_);
  st_->addFilter.Bind(1, f.physicalId)
      .Bind(2, f.title)
      .Bind(3, f.name)
      .Bind(4, f.description)
      .Bind(5, f.vdrp ? 1LL : 0LL)
      .Bind(6, f.condition)
      .Run();
  for (std::size_t i = 0; i < f.roots.size(); ++i) {
    st_->addFilterRoot.Bind(1, f.physicalId)
        .Bind(2, static_cast<long long>(i + 1))
        .Bind(3, f.roots[i])
        .Run();
  }
}

namespace {

std::vector<TypeRecord> ReadTypes(Statement& s) {
  Reading reading{s};
  std::vector<TypeRecord> types;
  while (s.Step()) types.push_back({s.Text(0), s.Text(1)});
  return types;
}

// Hands each attribute row to the owner found in `index`; rows of other owners are skipped.
template <typename Record>
void ReadAttributes(Statement& s, std::vector<Record>& records) {
  // One pass over the attributes with a hash lookup replaces a query per record. The map holds
  // positions, so `records` must keep its order while this runs.
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) index.emplace(records[i].physicalId, i);
  Reading reading{s};
  while (s.Step()) {
    auto it = index.find(s.Text(0));
    if (it != index.end()) records[it->second].attributes.emplace_back(s.Text(1), s.Text(2));
  }
}

}  // namespace

// `row` runs with mutex_ held and the shared statement in mid-read, so it must not start another
// EachObject. Its views last only for that call; what is to be kept has to be copied.
void Database::EachObject(const ObjectRow& row) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->objects;
  Reading reading{s};
  while (s.Step()) row(s.View(0), s.View(1), s.View(2));
}

void Database::EachRelation(const RelationRow& row) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->relations;
  Reading reading{s};
  while (s.Step()) row(s.View(0), s.View(1), s.View(2), s.View(3), s.View(4));
}

// Both ends are included, so the ranges 1 to 50 and 51 to 100 together visit each row once. Rowids
// missing from the range are passed over.
void Database::EachObject(RowRange range, const ObjectRow& row) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->objectsIn;
  // Stands before the binding so that a Bind that throws is cleaned up too.
  Reading reading{s};
  s.Bind(1, range.first).Bind(2, range.last);
  while (s.Step()) row(s.View(0), s.View(1), s.View(2));
}

void Database::EachRelation(RowRange range, const RelationRow& row) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->relationsIn;
  Reading reading{s};
  s.Bind(1, range.first).Bind(2, range.last);
  while (s.Step()) row(s.View(0), s.View(1), s.View(2), s.View(3), s.View(4));
}

// Any name but "objects" gives the relations. On an empty table min and max still return a row,
// but of NULLs, which View shows as empty text; the result is then a default RowRange.
Database::RowRange Database::Rows(std::string_view table) {
  std::lock_guard lock(mutex_);
  Statement& s = table == "objects" ? st_->objectRows : st_->relationRows;
  Reading reading{s};
  if (!s.Step() || s.View(0).empty()) return {};
  return {s.Int(0), s.Int(1)};
}

// EXISTS stops at the first row, where count(*) would go through them all.
bool Database::HasObjects() {
  std::lock_guard lock(mutex_);
  return Count(st_->anyObject) != 0;
}

// Attributes of objects and of relations share one table and arrive mixed; the first argument, the
// owner, tells them apart.
void Database::EachAttribute(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& row) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->attributes;
  Reading reading{s};
  while (s.Step()) row(s.View(0), s.View(1), s.View(2));
}

std::vector<TypeRecord> Database::ObjectTypes() {
  std::lock_guard lock(mutex_);
  return ReadTypes(st_->objectTypes);
}

std::vector<TypeRecord> Database::RelationTypes() {
  std::lock_guard lock(mutex_);
  return ReadTypes(st_->relationTypes);
}

// mutex_ is held over both reads, so no other call on this Database adds rows between the objects
// and their attributes.
std::vector<ObjectRecord> Database::Objects() {
  std::lock_guard lock(mutex_);
  std::vector<ObjectRecord> objects;
  {
    Statement& s = st_->objects;
    Reading reading{s};
    while (s.Step()) objects.push_back({s.Text(0), s.Text(1), s.Text(2), {}});
  }
  ReadAttributes(st_->attributes, objects);
  return objects;
}

std::vector<RelationRecord> Database::Relations() {
  std::lock_guard lock(mutex_);
  std::vector<RelationRecord> relations;
  {
    Statement& s = st_->relations;
    Reading reading{s};
    while (s.Step()) {
      relations.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), {}});
    }
  }
  // The pass also meets the attributes of objects; their owners are not in the index and they are
  // skipped.
  ReadAttributes(st_->attributes, relations);
  return relations;
}

namespace {

FilterRecord FilterRow(const Statement& s) {
  FilterRecord f;
  // Texts go into answers, which are JSON: faults of their encoding become U+FFFD.
  f.physicalId = ValidUtf8(s.View(0));
  f.title = ValidUtf8(s.View(1));
  f.name = ValidUtf8(s.View(2));
  f.description = ValidUtf8(s.View(3));
  f.vdrp = s.Int(4) != 0;
  f.condition = ValidUtf8(s.View(5));
  return f;
}

// Serves both filter statements, which take one key and return the same six columns in the order
// that FilterRow reads.
std::vector<FilterRecord> ReadFilters(Statement& filters, Statement& roots, std::string_view key) {
  std::vector<FilterRecord> result;
  {
    Reading reading{filters};
    filters.Bind(1, key);
    while (filters.Step()) result.push_back(FilterRow(filters));
  }
  for (FilterRecord& f : result) {
    // Made anew for each filter, so that the statement is reset before the next key is bound.
    Reading reading{roots};
    roots.Bind(1, f.physicalId);
    while (roots.Step()) f.roots.push_back(ValidUtf8(roots.View(0)));
  }
  return result;
}

}  // namespace

// Sees only rows already in the table, not those still waiting in a bulk load.
long long Database::CountObjects() {
  std::lock_guard lock(mutex_);
  return Count(st_->countObjects);
}

long long Database::CountFilters() {
  std::lock_guard lock(mutex_);
  return Count(st_->countFilters);
}

// physicalid is the primary key of filters, so there is at most one record to return.
std::optional<FilterRecord> Database::FindFilter(std::string_view physicalId) {
  std::lock_guard lock(mutex_);
  std::vector<FilterRecord> found = ReadFilters(st_->filterById, st_->rootsOfFilter, physicalId);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// The statement picks filters with IN, so one that lists the root at several positions still comes
// once.
std::vector<FilterRecord> Database::FiltersOfRoot(std::string_view root) {
  std::lock_guard lock(mutex_);
  return ReadFilters(st_->filtersOfRoot, st_->rootsOfFilter, root);
}

void CreateDatabaseFile(const std::string& path, const std::function<void(Database&)>& write) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Spares the work of writing when the name is already taken; the link below makes the binding
  // decision.
  if (fs::exists(path, ec)) throw DatabaseError("already exists: " + path);
  // Lies beside `path` because a hard link cannot cross file systems. The process id keeps two
  // processes from writing to the same partial file.
  const std::string partial = path + ".partial-" + std::to_string(getpid());
  fs::remove(partial, ec);
  fs::remove(partial + "-journal", ec);
  try {
    {
      // The block closes the connection before the file gets its final name.
      Database db(partial);
      write(db);
    }
    // A link fails when the name is taken meanwhile, where a rename would replace the file.
    if (::link(partial.c_str(), path.c_str()) != 0) {
      // Saved at once, since building the message may change errno.
      const int error = errno;
      throw DatabaseError(error == EEXIST ? "already exists: " + path
                                          : "cannot create " + path + ": " + std::strerror(error));
    }
  } catch (...) {
    // Removing with `ec` does not throw, so the caller gets the exception that stopped the work.
    fs::remove(partial, ec);
    fs::remove(partial + "-journal", ec);
    throw;
  }
  // Takes away only the temporary name; the file stays under `path`.
  fs::remove(partial, ec);
}

}  // namespace refserver
