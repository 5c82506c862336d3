// Parsed JSON read in place and turned into a tree on change: both forms must agree.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "platform/data/json.h"

namespace {

class ParsedJson : public ::testing::TestWithParam<const char*> {};

// Writing a parsed object gives what the tree form gives for the same text, whether its strings
// were copied, read in place or taken over with the text.
TEST_P(ParsedJson, ReadsAsTheTreeDoes) {
  const std::string text = GetParam();
  const boost::json::value tree = boost::json::parse(text);
  VakOmxJsonObject inPlace;
  ASSERT_GE(inPlace.LoadFromStringInPlace(VakOmxUTF8String(std::string_view(text))), 0);
  EXPECT_EQ(inPlace.ToString().str(), boost::json::serialize(tree));
  VakOmxJsonObject taken;
  ASSERT_GE(taken.LoadFromString(VakOmxUTF8String(VakUnicodeString(text))), 0);
  EXPECT_EQ(taken.ToString().str(), boost::json::serialize(tree));
  VakOmxJsonObject parsed;
  {
    const VakUnicodeString source(text);
    ASSERT_GE(parsed.LoadFromString(VakOmxUTF8String(source)), 0);
  }  // a copying load outlives its text
  EXPECT_EQ(parsed.ToString().str(), boost::json::serialize(tree));
  EXPECT_EQ(parsed.Size(), static_cast<int>(tree.as_object().size()));
  EXPECT_EQ(boost::json::serialize(parsed.Native()), boost::json::serialize(tree));
  VakOmxJsonObject changed = parsed;
  changed.PutInteger("zz", 1);
  EXPECT_EQ(parsed.ToString().str(), boost::json::serialize(tree));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParsedJson,
    ::testing::Values(R"({})", R"({"a":1,"b":2,"a":3})",
                      R"({"s":"esc\"aped\\ \u00e9 \n","n":null,"t":true,"f":false})",
                      R"({"i":-5,"u":18446744073709551615,"d":1.5e300,"e":[]})",
                      R"({"mixed":[1,"x",{"k":[2.5,[3]]},null,[],{}],"strings":["a","b"]})",
                      R"({"e":[{},[],{"a":[]},[[]],[{}],[[],1],[1,{}]],"o":{"x":{}}})",
                      R"({"n":[36028797018963967,36028797018963968,-36028797018963968,)"
                      R"(-36028797018963969,9223372036854775807,-9223372036854775808,-0]})"));

TEST(ParsedJson, ElementsAndMembersOfNestedValues) {
  VakOmxJsonObject o;
  ASSERT_GE(o.LoadFromString(VakOmxUTF8String(
                R"({"r":[{"id":"A","p":["x","y"]},7,{"id":"B"}],"id":"top","id":"last"})")),
            0);
  EXPECT_EQ(o.OptString("id").str(), "last");
  EXPECT_EQ(o.Size(), 2);
  VakOmxJsonArray r;
  ASSERT_GE(o.GetJsonArray("r", r), 0);
  ASSERT_EQ(r.Length(), 3);
  VakOmxJsonObject item;
  EXPECT_LT(r.GetJsonObject(2, item), 0);
  ASSERT_GE(r.GetJsonObject(3, item), 0);
  EXPECT_EQ(item.OptString("id").str(), "B");
  ASSERT_GE(r.GetJsonObject(1, item), 0);
  VakOmxJsonArray p;
  ASSERT_GE(item.GetJsonArray("p", p), 0);
  VakUnicodeString s;
  EXPECT_GE(p.GetString(2, s), 0);
  EXPECT_EQ(s.str(), "y");
  EXPECT_LT(p.GetString(3, s), 0);
  // A change to a member read from the parsed answer leaves the answer as it was.
  item.PutString("id", "changed");
  EXPECT_EQ(o.ToString().str(), R"({"r":[{"id":"A","p":["x","y"]},7,{"id":"B"}],"id":"last"})");
  EXPECT_EQ(item.ToString().str(), R"({"id":"changed","p":["x","y"]})");
}

}  // namespace

namespace {

// Texts read in place up to a length and stored beyond it, next to short ones, in arrays whose
// elements take one word and more: each reads back as it was written.
TEST(ParsedJson, LongTextsAndMixedArraysReadBack) {
  for (const std::size_t length :
       {std::size_t{32766}, std::size_t{32767}, std::size_t{32768}, std::size_t{1} << 21}) {
    const std::string longText(length, 'x');
    const std::string text = R"({"a":[")" + longText + R"(",1,18446744073709551615,"s",[],{}],)" +
                             R"("b":")" + longText + R"(","c":[1,2]})";
    VakOmxJsonObject o;
    ASSERT_GE(o.LoadFromStringInPlace(VakOmxUTF8String(std::string_view(text))), 0);
    EXPECT_EQ(o.ToString().str(), boost::json::serialize(boost::json::parse(text)));
    EXPECT_EQ(o.OptString("b").str(), longText);
    VakOmxJsonArray a;
    ASSERT_GE(o.GetJsonArray("a", a), 0);
    ASSERT_EQ(a.Length(), 6);
    std::string_view first;
    ASSERT_GE(a.GetStringView(1, first), 0);
    EXPECT_EQ(first, longText);
    std::string_view fourth;
    ASSERT_GE(a.GetStringView(4, fourth), 0);
    EXPECT_EQ(fourth, "s");
  }
}

}  // namespace
