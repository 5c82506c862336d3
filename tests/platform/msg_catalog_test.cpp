#include "platform/session/msg_catalog.h"

#include <gtest/gtest.h>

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

}  // namespace
