// JSON read piece by piece: the same events and the same verdict however the text is cut.
#include "platform/data/json_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The events as text, one per line.
class Recorder final : public VakJsonEvents {
 public:
  bool ObjectBegin() override { return Add("{"); }
  bool ObjectEnd() override { return Add("}"); }
  bool ArrayBegin() override { return Add("["); }
  bool ArrayEnd() override { return Add("]"); }
  bool Key(std::string_view name) override { return Add("key " + std::string(name)); }
  bool String(std::string_view text) override { return Add("string " + std::string(text)); }
  // The event carries no value, so 1, true and null all leave the same line here; a wrong number
  // would go unnoticed by these tests.
  bool Scalar() override { return Add("scalar"); }
  std::vector<std::string> events;

 private:
  // True lets the reading go on. The text is stored as a string of its own, so the list can still
  // be compared after the reader is gone.
  bool Add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

struct Read {
  bool ok = false;
  std::vector<std::string> events;
  bool operator==(const Read&) const = default;
};

// Gives the text in two pieces, [0, cut) and [cut, size), to a fresh reader. The cut must not
// exceed the size, or the second length would wrap around.
Read Fed(const std::string& text, std::size_t cut) {
  Recorder recorder;
  VakJsonStreamReader reader(recorder);
  bool ok = reader.Write(text.data(), cut) >= 0;
  // The call stands left of && so that the second piece is written even after the first was
  // refused; the byte count expected below covers the whole text in either case.
  ok = reader.Write(text.data() + cut, text.size() - cut) >= 0 && ok;
  // Only the end settles some texts: 123 could still go on with another digit.
  ok = reader.Finish() >= 0 && ok;
  EXPECT_EQ(reader.BytesRead(), text.size());
  // A refused text gives no events, so two refusals compare equal however many events came before
  // each.
  return {ok, ok ? recorder.events : std::vector<std::string>{}};
}

// Some cases lie on either side of a limit: 512 nested arrays pass and 513 do not; 0e99999 is zero
// and passes, while 1e999 is beyond a double.
TEST(JsonStreamReader, EveryCutGivesTheSameEventsAndVerdict) {
  const struct {
    std::string text;
    bool ok;  // one whole JSON document, as the whole-text reader takes it
  } cases[] = {
      {R"({"a\u0041":["x\"y","",1,-2.5e3,true,false,null,{},[]],"b":{"c":"\u00e9\ud83d\ude00"}})",
       true},
      {" [1, \"two\" , {\"k\" : 3}] \r\n\t", true},
      {"123", true},
      {"\"a text\"", true},
      {R"({"a":0e99999})", true},
      {std::string(512, '[') + std::string(512, ']'), true},
      {R"({"a":1} {"b":2})", false},
      {R"({"a":1} x)", false},
      {R"({"a":[1,2})", false},
      {R"({"a":1e999})", false},
      {"{\"a\":\"\xff\"}", false},
      {"{\"a\":\"\x01\"}", false},
      {R"([1,])", false},
      {"// comment\n{}", false},
      {"", false},
      {"  ", false},
      {std::string(513, '[') + std::string(513, ']'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const Read whole = Fed(c.text, c.text.size());
    EXPECT_EQ(whole.ok, c.ok);
    // Both ends are included, so either piece may be empty; the empty text runs once, with two
    // empty pieces.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      ASSERT_EQ(Fed(c.text, cut), whole) << "cut at " << cut;
    }
  }
  // A text in two pieces is given whole.
  EXPECT_EQ(Fed(R"(["abcdef"])", 5).events, (std::vector<std::string>{"[", "string abcdef", "]"}));
}

TEST(JsonStreamReader, HandlerStopsTheReading) {
  struct Stopper final : VakJsonEvents {
    bool ObjectBegin() override { return true; }
    bool ObjectEnd() override { return true; }
    bool ArrayBegin() override { return true; }
    bool ArrayEnd() override { return true; }
    bool Key(std::string_view) override { return true; }
    bool String(std::string_view) override { return false; }
    bool Scalar() override { return true; }
  } stopper;
  VakJsonStreamReader reader(stopper);
  EXPECT_GE(reader.Write("{\"a\":1,", 7), 0);
  // String returns false for "x", which makes this call fail. The failure then stays: even a
  // blank, and Finish, are refused.
  EXPECT_LT(reader.Write("\"b\":\"x\"}", 8), 0);
  EXPECT_LT(reader.Write(" ", 1), 0);
  EXPECT_LT(reader.Finish(), 0);
}

}  // namespace

// A handler that takes no string and tells member names apart up to three bytes: a string that
// crosses pieces comes empty, a longer name that crosses them as its first four bytes; what
// lies inside one piece comes whole.
TEST(JsonStreamReader, WhatTheHandlerDoesNotTakeIsNotKept) {
  class Choosy final : public VakJsonEvents {
   public:
    bool ObjectBegin() override { return true; }
    bool ObjectEnd() override { return true; }
    bool ArrayBegin() override { return true; }
    bool ArrayEnd() override { return true; }
    bool Key(std::string_view name) override { return Add("key " + std::string(name)); }
    bool String(std::string_view text) override { return Add("string " + std::string(text)); }
    bool Scalar() override { return true; }
    bool TakesString() override { return false; }
    // Four bytes of a cut name are enough to show that it is longer than three.
    std::size_t KeyBound() override { return 3; }
    std::vector<std::string> events;

   private:
    bool Add(std::string event) {
      events.push_back(std::move(event));
      return true;
    }
  };
  const std::string text = R"({"abcdef":"ghijkl","ab":1})";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    Choosy choosy;
    VakJsonStreamReader reader(choosy);
    ASSERT_GE(reader.Write(text.data(), cut), 0);
    ASSERT_GE(reader.Write(text.data() + cut, text.size() - cut), 0);
    ASSERT_GE(reader.Finish(), 0);
    // Two names and one string; the braces and the number are not recorded. The indexing below
    // relies on this count.
    ASSERT_EQ(choosy.events.size(), 3u);
    // The name's bytes are at 2 to 7 and its closing quote at 8. A cut at 2 leaves the name whole
    // in the second piece, a cut at 9 whole in the first; 3 to 8 separate its first byte from the
    // quote.
    const bool keyCut = cut > 2 && cut <= 8;
    // Likewise, the string starts at 11 and its closing quote is at 17.
    const bool stringCut = cut > 11 && cut <= 17;
    EXPECT_EQ(choosy.events[0], keyCut ? "key abcd" : "key abcdef");
    EXPECT_EQ(choosy.events[1], stringCut ? "string " : "string ghijkl");
    // Two bytes are within the bound, so this name comes whole even when cut.
    EXPECT_EQ(choosy.events[2], "key ab");
  }
}
