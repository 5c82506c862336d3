// A database of the reference server edited by SQL before a test serves it.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sample.h"

namespace advfilter_test {

// Runs each statement of `edits` on the database at `db`; each must succeed and, with
// `eachChanges`, change at least one row (an edit that matches nothing is a test's own fault).
inline void EditDatabase(const std::string& db, const std::vector<std::string>& edits,
                         bool eachChanges = false) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK) << db;
  for (const std::string& sql : edits) {
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    if (eachChanges) {
      EXPECT_GT(sqlite3_changes(handle), 0) << sql;
    }
  }
  sqlite3_close(handle);
}

// The sample at `db`, then `edits` on it.
inline void EditedSample(const std::string& db, const std::vector<std::string>& edits) {
  refserver::CreateSampleDatabase(db);
  EditDatabase(db, edits);
}

}  // namespace advfilter_test
