/*
 * Checks a repository of settings read from JSON files, one file per name, in a folder the host is
 * told to use. GetRepository reads the file and gives a pointer, or null when the name, folder or
 * content cannot be used; ReadAttr then copies integers into the caller's buffer and tells how
 * many. The fixture points the host at a fresh temporary folder for each test and unsets it
 * afterwards.
 */
#include "platform/session/setting_repository.h"

#include <gtest/gtest.h>

#include "platform/host/test_seams.h"
#include "tests/support/temp_dir.h"

namespace {

using advfilter_test::TempDir;

class SettingRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { vakhost::SetSettingsDirectory(dir.Path()); }
  void TearDown() override { vakhost::SetSettingsDirectory(""); }
  TempDir dir;
};

TEST_F(SettingRepositoryTest, NoFolderOrNoUsableFileGivesNoRepository) {
  // One file is cut off and the other is valid JSON but an array. A repository needs an object at
  // the top.
  dir.Write("Broken.json", "{\"a\": ");
  dir.Write("List.json", "[1, 2]");
  dir.Write("Good.json", "{\"a\": 1}");
  EXPECT_EQ(VakSysSettingRepository::GetRepository("Missing", 0), nullptr);
  EXPECT_EQ(VakSysSettingRepository::GetRepository("Broken", 0), nullptr);
  EXPECT_EQ(VakSysSettingRepository::GetRepository("List", 0), nullptr);
  EXPECT_EQ(VakSysSettingRepository::GetRepository(nullptr, 0), nullptr);
  EXPECT_NE(VakSysSettingRepository::GetRepository("Good", 0), nullptr);

  // "Good" was found a moment ago, but without a folder it gives null too, so the earlier reading
  // does not stand in for it.
  vakhost::SetSettingsDirectory("");
  EXPECT_EQ(VakSysSettingRepository::GetRepository("Good", 0), nullptr);
}

TEST_F(SettingRepositoryTest, NamesThatLeaveTheFolderAreRefused) {
  TempDir outside;
  outside.Write("Secret.json", "{\"a\": 1}");
  // Takes the last part of the other folder's path: for /tmp/abc this gives "../abc/Secret", which
  // reaches the file if both folders share a parent.
  const std::string up = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/Secret";
  // The file exists and is valid, so a null result comes from the name and not from a missing
  // file.
  dir.Write(".hidden.json", "{\"a\": 1}");
  for (const std::string& name :
       {up, outside.Path() + "/Secret", std::string(".hidden"), std::string("")}) {
    EXPECT_EQ(VakSysSettingRepository::GetRepository(name.c_str(), 0), nullptr) << name;
  }
}

TEST_F(SettingRepositoryTest, ReadAttrReturnsHowManyValuesItRead) {
  dir.Write("R.json", R"({"one": 9, "neg": -3, "list": [4, 5, 6], "mixed": [7, "x", 8],
                          "text": "1", "real": 1.5, "big": 4294967296, "empty": []})");
  VakSysSettingRepository* r = VakSysSettingRepository::GetRepository("R", 0);
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* attribute;
    int count;
    int read;
    std::vector<int> values;  // the buffer after the read, first `count` slots, 0-filled before
  };
  // Reading stops at the first element that is not an integer: "mixed" gives 7 and never reaches
  // the 8 behind the text. A list longer than the buffer is cut to count, and a shorter one leaves
  // the remaining slots alone. 4294967296 is 2 to the power 32, too large for a 32-bit int, so it
  // is not read at all.
  for (const Case& c : std::vector<Case>{{"one", 1, 1, {9}},
                                         {"neg", 1, 1, {-3}},
                                         {"list", 2, 2, {4, 5}},
                                         {"list", 5, 3, {4, 5, 6, 0, 0}},
                                         {"mixed", 3, 1, {7, 0, 0}},
                                         {"text", 1, 0, {0}},
                                         {"real", 1, 0, {0}},
                                         {"big", 1, 0, {0}},
                                         {"empty", 1, 0, {0}},
                                         {"absent", 1, 0, {0}},
                                         {"one", 0, 0, {}}}) {
    // One slot more than asked for, so that the case with count 0 still passes a pointer to real
    // storage. The resize below drops it before the comparison.
    std::vector<int> buffer(static_cast<std::size_t>(c.count) + 1, 0);
    EXPECT_EQ(r->ReadAttr(c.attribute, buffer.data(), c.count), c.read) << c.attribute;
    buffer.resize(static_cast<std::size_t>(c.count));
    EXPECT_EQ(buffer, c.values) << c.attribute;
  }
}

TEST_F(SettingRepositoryTest, EveryGetReadsTheFileAgain) {
  dir.Write("R.json", R"({"a": 1})");
  VakSysSettingRepository* first = VakSysSettingRepository::GetRepository("R", 0);
  ASSERT_NE(first, nullptr);
  dir.Write("R.json", R"({"a": 2})");
  VakSysSettingRepository* second = VakSysSettingRepository::GetRepository("R", 0);
  // Since the pointer is shared, a second get also changes what holders of the first one read.
  ASSERT_EQ(second, first);  // the same repository, its content refreshed
  int value = 0;
  EXPECT_EQ(second->ReadAttr("a", &value, 1), 1);
  EXPECT_EQ(value, 2);

  dir.Remove("R.json");
  // The failed get does not destroy the repository read earlier, as the read through the old
  // pointer shows.
  EXPECT_EQ(VakSysSettingRepository::GetRepository("R", 0), nullptr);
  // A pointer handed out earlier stays usable.
  EXPECT_EQ(first->ReadAttr("a", &value, 1), 1);
}

TEST_F(SettingRepositoryTest, AnInjectedFaultGivesNoRepository) {
  dir.Write("R.json", R"({"a": 1})");
  vakhost::ResetCallCounts();
  vakhost::FailNthCall(vakhost::Operation::kGetRepository, 1);
  EXPECT_EQ(VakSysSettingRepository::GetRepository("R", 0), nullptr);
  EXPECT_NE(VakSysSettingRepository::GetRepository("R", 0), nullptr);
  // The call that was made to fail is counted as well.
  EXPECT_EQ(vakhost::CallCount(vakhost::Operation::kGetRepository), 2);
}

}  // namespace
