// An answer written ahead on a thread of its own gives the pieces its writer gives, in order, and
// what the writer throws after them; given up half-way, it stops its thread.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/answers.h"

namespace refserver {
namespace {

// Writes `pieces` pieces "<n>:<budget>;", then ends, or throws instead of writing piece `fails`.
class Counting final : public AnswerWriter {
 public:
  Counting(int pieces, int fails) : pieces_(pieces), fails_(fails) {}
  bool Write(std::string& out, std::size_t budget) override {
    if (written_ == fails_) throw std::runtime_error("the writer failed");
    out += std::to_string(written_) + ":" + std::to_string(budget) + ";";
    return ++written_ < pieces_;
  }

 private:
  int pieces_, fails_, written_ = 0;
};

TEST(WrittenAhead, GivesTheWritersPiecesThenWhatItThrew) {
  struct Case {
    int pieces;
    int fails;  // -1: never
  };
  for (const Case c : {Case{1, -1}, Case{2, -1}, Case{50, -1}, Case{50, 7}, Case{3, 0}}) {
    SCOPED_TRACE(std::to_string(c.pieces) + " pieces, failing at " + std::to_string(c.fails));
    auto writer = WrittenAhead(std::make_unique<Counting>(c.pieces, c.fails));
    std::string expected;
    const int whole = c.fails >= 0 ? c.fails : c.pieces;
    for (int i = 0; i < whole; ++i) expected += std::to_string(i) + ":100;";
    std::string text, piece;
    bool more = true;
    bool threw = false;
    while (more) {
      piece.clear();
      try {
        more = writer->Write(piece, 100);
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the writer failed");
        threw = true;
        break;
      }
      text += piece;
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(threw, c.fails >= 0);
  }
}

// Dropped after its first pieces, as when the client goes away, the writer's thread (waiting
// for room, or still writing) ends with it.
TEST(WrittenAhead, DroppedHalfWayItStopsItsThread) {
  for (int taken = 1; taken <= 4; ++taken) {
    auto writer = WrittenAhead(std::make_unique<Counting>(1000000, -1));
    std::string piece;
    for (int i = 0; i < taken; ++i) {
      piece.clear();
      ASSERT_TRUE(writer->Write(piece, 10));
      EXPECT_EQ(piece, std::to_string(i) + ":10;");
    }
    writer.reset();
  }
}

}  // namespace
}  // namespace refserver
