/*
 * Pins down how VakUnicodeString searches, measures and converts text. Positions and lengths are
 * in characters, while ConvertToUTF8 reports bytes.
 */
#include "platform/data/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(VakUnicodeString, SearchSubStringModes) {
  // " OR " starts at 1 and at 6 in this text. Mode 1 takes the first match at or after the start
  // position; mode 2 accepts only a match that ends the text.
  const VakUnicodeString text("a OR b OR ");
  EXPECT_EQ(text.SearchSubString(" OR ", 0, 1), 1);
  EXPECT_EQ(text.SearchSubString(" OR ", 2, 1), 6);
  EXPECT_EQ(text.SearchSubString(" OR ", 0, 2), 6);  // the occurrence that ends the text
  EXPECT_EQ(VakUnicodeString("a OR b").SearchSubString(" OR ", 0, 2), -1);
  EXPECT_EQ(text.SearchSubString("xyz", 0, 1), -1);
}

TEST(VakUnicodeString, PositionsCountCharacters) {
  const VakUnicodeString text("\xC3\xA9t\xC3\xA9 OR ");  // "été OR "
  EXPECT_EQ(text.GetLengthInChar(), 7);
  EXPECT_EQ(text.SearchSubString(" OR ", 0, 2), 3);
  EXPECT_EQ(text.SubString(0, 3), VakUnicodeString("\xC3\xA9t\xC3\xA9"));
  int bytes = 0;
  // A null buffer asks for the size alone: 5 bytes for "été" and 4 for " OR ".
  text.ConvertToUTF8(nullptr, &bytes);
  EXPECT_EQ(bytes, 9);
}

TEST(VakUnicodeString, ConvertToNum) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"2", true, 2},     {" 17", true, 17}, {"-5", true, -5}, {"3abc", true, 3},
      {"abc", false, 99}, {"", false, 99},   {"+4", true, 4},  {"99999999999", true, 2147483647}};
  for (const auto& c : cases) {
    // No case converts to 99, so finding it afterwards shows that a failed conversion left the
    // target untouched.
    int value = 99;
    const int rc = VakUnicodeString(c.text).ConvertToNum(&value, "%d");
    EXPECT_EQ(rc >= 0, c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(VakUnicodeString, NullTextIsEmpty) {
  const char* none = nullptr;
  EXPECT_EQ(VakUnicodeString(none).GetLengthInChar(), 0);
  EXPECT_TRUE(VakUnicodeString(none) == "");
  EXPECT_EQ(VakUnicodeString().BuildFromNum(-42, "%d"), VakUnicodeString("-42"));
}

}  // namespace
