/*
 * Checks the JSON object and array wrappers by editing, copying, loading and reading them. Most
 * objects come from literal text through Parse, and results are often compared as serialized text,
 * so member order counts as well as content. Loads and Get calls report failure as a negative
 * status, while Opt calls give a default instead. Array elements are numbered from one.
 */
#include "platform/data/json.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// A failed load is recorded with its text but does not end the test, and the object is returned
// either way.
VakOmxJsonObject Parse(const char* text) {
  VakOmxJsonObject o;
  EXPECT_GE(o.LoadFromString(VakOmxUTF8String(text)), 0) << text;
  return o;
}

TEST(VakOmxJsonObject, KeepsInsertionOrderAndReplacesInPlace) {
  VakOmxJsonObject o;
  o.PutString("b", "1");
  o.PutInteger("a", 2);
  o.PutString("c", "3");
  // The value changes from number to string, yet the member keeps its place between b and c and
  // the size stays 3.
  o.PutString("a", "replaced");
  EXPECT_EQ(o.ToString(), VakUnicodeString(R"({"b":"1","a":"replaced","c":"3"})"));
  EXPECT_EQ(o.Size(), 3);
}

TEST(VakOmxJsonObject, CopiesAreIndependent) {
  VakOmxJsonObject doc = Parse(R"({"batch":{"expands":[{"x":1}]},"keep":true})");
  VakOmxJsonObject batch = doc.OptJsonObject("batch");
  VakOmxJsonObject copy = doc;
  batch.PutString("added", "yes");
  copy.PutString("keep", "changed");
  EXPECT_EQ(doc.ToString(), VakUnicodeString(R"({"batch":{"expands":[{"x":1}]},"keep":true})"));
  EXPECT_EQ(batch.ToString(), VakUnicodeString(R"({"expands":[{"x":1}],"added":"yes"})"));

  // Putting a member read from the same object into it.
  doc.PutJsonObject("again", doc.OptJsonObject("batch"));
  // The member added to batch earlier is absent, because batch was a separate value and doc never
  // saw that edit.
  EXPECT_EQ(doc.OptJsonObject("again").ToString(), VakUnicodeString(R"({"expands":[{"x":1}]})"));
}

TEST(VakOmxJsonObject, LoadFailureLeavesEmpty) {
  for (const char* text : {"", "not json", "[1,2]", "\"s\"", "{\"a\":", "{} trailing"}) {
    // Starting from a loaded object shows that a failed load also drops the old content. An array
    // or a string is valid JSON but is refused here, and so is text after a complete object.
    VakOmxJsonObject o = Parse(R"({"old":1})");
    EXPECT_LT(o.LoadFromString(VakOmxUTF8String(text)), 0) << text;
    EXPECT_TRUE(o.IsEmpty()) << text;
  }
}

TEST(VakOmxJsonObject, TypedReads) {
  const VakOmxJsonObject o =
      Parse(R"({"s":"text","i":500,"big":5000000000,"f":1.5,"o":{"k":1},"a":[1]})");
  EXPECT_EQ(o.OptString("s", "d"), VakUnicodeString("text"));
  EXPECT_EQ(o.OptString("i", "d"), VakUnicodeString("d"));
  EXPECT_EQ(o.OptString("missing"), VakUnicodeString(""));
  EXPECT_EQ(o.OptInteger("i", -1), 500);
  // 5000000000 does not fit in 32 bits, so the default comes back rather than a cut-down number;
  // 1.5 is likewise not rounded.
  EXPECT_EQ(o.OptInteger("big", -1), -1);
  EXPECT_EQ(o.OptInteger("f", -1), -1);
  EXPECT_EQ(o.OptJsonObject("a").Size(), 0);
  VakOmxJsonArray a;
  // The element put here must be gone after the failed read below, which empties its output array.
  a.PutString("stale");
  EXPECT_LT(o.GetJsonArray("o", a), 0);
  EXPECT_EQ(a.Length(), 0);
  EXPECT_GE(o.GetJsonArray("a", a), 0);
  EXPECT_EQ(a.Length(), 1);
  EXPECT_TRUE(o.Has("f"));
  EXPECT_FALSE(o.Has("F"));
}

TEST(VakOmxJsonArray, ElementsFromOne) {
  VakOmxJsonArray a(VakUnicodeString(R"(["x",{"k":"v"},3])"));
  ASSERT_TRUE(a.IsValidJsonArray());
  EXPECT_EQ(a.Length(), 3);
  // A failed GetString on an array leaves its output as it was, unlike GetString on an object,
  // which empties it.
  VakUnicodeString s("kept");
  EXPECT_LT(a.GetString(2, s), 0);
  EXPECT_EQ(s, VakUnicodeString("kept"));
  EXPECT_GE(a.GetString(1, s), 0);
  EXPECT_EQ(s, VakUnicodeString("x"));
  VakOmxJsonObject o;
  EXPECT_GE(a.GetJsonObject(2, o), 0);
  EXPECT_LT(a.GetJsonObject(4, o), 0);
  EXPECT_LT(a.GetJsonObject(0, o), 0);
  VakOmxJsonObject replacement;
  replacement.PutString("new", "1");
  // Replaces the string x at position 1 instead of inserting before it, so the array still has
  // three elements.
  EXPECT_GE(a.PutJsonObject(1, replacement), 0);
  EXPECT_EQ(a.ToString(), VakUnicodeString(R"([{"new":"1"},{"k":"v"},3])"));
  EXPECT_FALSE(VakOmxJsonArray(VakUnicodeString("{}")).IsValidJsonArray());
}

// The in-place reads give what OptString and GetString give, on parsed and on edited values.
TEST(VakOmxJsonObject, StringReadsInPlace) {
  VakOmxJsonObject parsed = Parse(R"({"s":"a\"b","i":1,"a":["x\u00e9",2]})");
  VakOmxJsonObject edited = parsed;
  edited.PutInteger("other", 1);  // now an editable tree
  for (const VakOmxJsonObject* o : {&parsed, &edited}) {
    VakUnicodeString text("stale");
    EXPECT_GE(o->GetString("s", text), 0);
    EXPECT_EQ(text, VakUnicodeString("a\"b"));
    for (const char* key : {"i", "missing", "a"}) {
      text = "stale";
      EXPECT_LT(o->GetString(key, text), 0) << key;
      EXPECT_TRUE(text.IsEmpty()) << key;
    }
    VakOmxJsonArray a;
    ASSERT_GE(o->GetJsonArray("a", a), 0);
    std::string_view view = "stale";
    EXPECT_GE(a.GetStringView(1, view), 0);
    EXPECT_EQ(view, "x\xc3\xa9");
    // Position 0 lies before the first element, 2 holds a number and 3 is past the end; each must
    // fail and clear the stale view.
    for (const int i : {0, 2, 3}) {
      view = "stale";
      EXPECT_LT(a.GetStringView(i, view), 0) << i;
      EXPECT_TRUE(view.empty()) << i;
    }
  }
}

}  // namespace
