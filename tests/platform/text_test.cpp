// The text library: JSON strings as Boost.JSON's serializer writes them, whatever the bytes and
// wherever in the eight-byte runs they stand, and UTF-8 made valid one U+FFFD per invalid part.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "platform/text/json_text.h"
#include "platform/text/utf8.h"

namespace {

std::string Required(std::string_view text) {
  std::string out;
  vak_text::AppendJsonString(out, text);
  return out;
}

std::string Serialized(std::string_view text) {
  return boost::json::serialize(boost::json::string(text.data(), text.size()));
}

// Every byte value, alone and at each place of a text long enough for two eight-byte runs and a
// tail, so that each is met by the run test and by the byte loop.
TEST(JsonText, RequiredEscapesAreBoostJsons) {
  const std::string ascii = "abcdefghijklmnopqrstuvw";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(Required(std::string(1, c)), Serialized(std::string(1, c))) << b;
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      std::string text = ascii;
      text.insert(at, 1, c);
      ASSERT_EQ(Required(text), Serialized(text)) << b << " at " << at;
    }
  }
  for (const std::string text :
       {"", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\\\"\\", "line\nnext\ttab\r\x01\x1f",
        "\xff\xfe not UTF-8 \xc3", "\x7f\xc2\x9b\xe2\x80\xa8 stay as they are"}) {
    EXPECT_EQ(Required(text), Serialized(text)) << text;
  }
}

TEST(Utf8, InvalidPartsBecomeOneReplacementEach) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"plain ascii text, longer than eight", "plain ascii text, longer than eight"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"cut \xe2\x82", "cut " + r},         // a 3-byte character cut short
      {"\xe2\x82z", r + "z"},               // and followed by ASCII
      {"\xff\xfe", r + r},                  // bytes that begin nothing
      {"\xc0\xaf", r + r},                  // an overlong '/'
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80 lone continuation", r + " lone continuation"},
      {"\xf0\x9f\x98", r},  // a 4-byte character cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vak_text::ValidUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(vak_text::IsValidUtf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(vak_text::IsValidUtf8(vak_text::ValidUtf8(c.in))) << c.in;
  }
  const vak_text::Utf8Char euro = vak_text::ReadUtf8("x\xe2\x82\xac", 1);
  EXPECT_TRUE(euro.valid);
  EXPECT_EQ(euro.codePoint, U'\u20ac');
  EXPECT_EQ(euro.length, 3u);
}

}  // namespace
