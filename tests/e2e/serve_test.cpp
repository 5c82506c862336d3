// The databases of advfilter generate and advfilter serve, in child processes.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {
namespace {

// Killed while it writes, the command leaves no database under the name asked for, so that the
// next serve or generate does not take a half-written one for a whole one.
TEST(DatabaseCreation, AKilledGenerateLeavesNoDatabase) {
  TempDir folder;
  const std::string db = folder.File("big.sqlite");
  // Waits until the command has begun writing (its file exists under one name or the other),
  // then kills it; a generous bound in case it never starts.
  const std::string script =
      "\"$0\" generate --db \"$1\" --objects 2000000 --fanout 10 --depth 6 >/dev/null & pid=$!\n"
      "i=0\n"
      "while [ ! -e \"$1\" ] && [ ! -e \"$1.partial-$pid\" ] && [ $i -lt 3000 ]; do\n"
      "  sleep 0.01; i=$((i+1))\n"
      "done\n"
      "kill -9 $pid; wait $pid\n"
      "[ $i -lt 3000 ]";
  const ChildResult r = RunChild({"/bin/sh", "-c", script, AdvfilterPath(), db});
  ASSERT_EQ(r.exitCode, 0) << "generate did not start: " << r.err;
  EXPECT_FALSE(std::filesystem::exists(db));

  // The name is free: a new database is made under it.
  const ChildResult again = RunChild({AdvfilterPath(), "generate", "--db", db, "--objects", "100"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(std::filesystem::exists(db));
}

// The command says on standard error what it made, and warns when its filter keeps nothing;
// its own example, at a size that never reaches the last level, keeps parts.
TEST(DatabaseCreation, GenerateTellsWhatItMadeAndWhatTheFilterKeeps) {
  TempDir folder;
  struct Case {
    const char* objects;
    bool keeps;
  };
  for (const Case c : {Case{"20000", true}, Case{"1", false}}) {
    SCOPED_TRACE(c.objects);
    const std::string db = folder.File(std::string("g") + c.objects + ".sqlite");
    const ChildResult r = RunChild({AdvfilterPath(), "generate", "--db", db, "--objects", c.objects,
                                    "--fanout", "10", "--depth", "6"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const boost::json::object made = boost::json::parse(r.out).as_object();
    EXPECT_EQ(made.at("objects").to_number<long>(), std::stol(c.objects));
    EXPECT_EQ(made.at("kept_paths").to_number<long>() > 0, c.keeps) << r.out;
    const std::string said = "advfilter generate: " + std::string(c.objects) + " objects, ";
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("occurrences on"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning: the filter keeps nothing") != std::string::npos, !c.keeps)
        << r.err;
  }
}

}  // namespace
}  // namespace advfilter_test
