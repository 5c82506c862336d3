// Streamed answers: written ahead on a thread of their own, they give the pieces their writer
// gives, in order, and what the writer throws after them, and given up half-way they stop their
// thread; gzip-encoded, several pieces at once, they inflate to what the writer wrote.

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/answers.h"
#include "server/gzip.h"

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

// Writes the pieces given, one a call.
class Pieces final : public AnswerWriter {
 public:
  explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  bool Write(std::string& out, std::size_t) override {
    out += pieces_[next_++];
    return next_ < pieces_.size();
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
};

std::string Gunzip(const std::string& data, bool& ok) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  ok = rc == Z_STREAM_END && z.avail_in == 0;  // one whole gzip member, its checks passed
  inflateEnd(&z);
  return out;
}

// Pieces compressed together, each with the end of the one before as its dictionary, make one
// gzip stream whose text, length and checksum are the writer's, whatever the pieces' number
// and sizes (empty ones, and ones larger than the dictionary, included).
TEST(GzipAnswer, InflatesToWhatTheWriterWrote) {
  std::string large;
  for (int i = 0; large.size() < 300000; ++i)
    large += "{\"id\":\"" + std::to_string(i * 7919) + "\"},";
  const std::vector<std::vector<std::string>> cases = {
      {""},
      {"{\"results\":[]}"},
      {"a", "", "b", "c"},
      {large, "", large.substr(5), large, large.substr(0, 100), large, large, large, large},
  };
  for (const auto& pieces : cases) {
    SCOPED_TRACE(pieces.size());
    std::string expected;
    for (const std::string& piece : pieces) expected += piece;
    auto writer = GzipAnswer(std::make_unique<Pieces>(pieces));
    std::string sent, piece;
    for (bool more = true; more;) {
      piece.clear();
      more = writer->Write(piece, 1000);
      sent += piece;
    }
    bool ok = false;
    EXPECT_EQ(Gunzip(sent, ok), expected);
    EXPECT_TRUE(ok);
    if (expected.size() > 100000) {
      EXPECT_LT(sent.size() * 2, expected.size());
    }
  }
}

}  // namespace
}  // namespace refserver
