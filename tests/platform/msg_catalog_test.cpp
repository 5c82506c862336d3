#include "platform/session/msg_catalog.h"

#include <gtest/gtest.h>

#include "platform/host/test_seams.h"

namespace {

// The module's catalogue is found in the resources of the source tree without any setting.
TEST(VakMsgCatalog, BuildsMessagesOfTheModuleCatalogue) {
  const VakUnicodeString step("Add elements");
  const VakUnicodeString text =
      VakMsgCatalog::BuildMessage("OruStrRefinementServices", "ErrorOpenAdvFilterAtStep", &step, 1,
                                  VakUnicodeString(), nullptr);
  EXPECT_NE(text.view().find("Add elements"), std::string_view::npos) << text.str();
  EXPECT_EQ(text.view().find("{1}"), std::string_view::npos);

  for (const char* key : {"ExecuteFilterFailed", "RetrieveFiltersForRootFailed",
                          "GetFilterInfosFailed", "InvalidArguments", "FilteredExpandFailed",
                          "RetrieveFilteredRootFailed", "OpenFilterFailed"}) {
    VakUnicodeString raw;
    EXPECT_TRUE(VakMsgCatalog::GetText("OruStrRefinementServices", key, raw)) << key;
  }
}

TEST(VakMsgCatalog, MissingKeyGivesDefaultOrKey) {
  const VakUnicodeString p("7");
  EXPECT_EQ(VakMsgCatalog::BuildMessage("OruStrRefinementServices", "NoSuchKey", &p, 1,
                                        VakUnicodeString("default"), nullptr),
            VakUnicodeString("default"));
  EXPECT_EQ(VakMsgCatalog::BuildMessage("NoSuchCatalog", "Key", &p, 1, VakUnicodeString(), nullptr),
            VakUnicodeString("Key (7)"));
}

// A catalogue that could not be read (a failing file read) is read again by the next call,
// instead of being given up for the life of the process.
TEST(VakMsgCatalog, AFailedReadIsTriedAgain) {
  vakhost::ResetCallCounts();
  vakhost::FailNthCall(vakhost::Operation::kReadFile, 1);
  VakUnicodeString text;
  VakMsgCatalog::GetText("VakAdpProtectedOpener", "AddElementsFailed", text);
  EXPECT_EQ(vakhost::CallCount(vakhost::Operation::kReadFile), 1);
  vakhost::FailNthCall(vakhost::Operation::kReadFile, 0);
  EXPECT_TRUE(VakMsgCatalog::GetText("VakAdpProtectedOpener", "AddElementsFailed", text));
  EXPECT_FALSE(text.IsEmpty());
}

}  // namespace
