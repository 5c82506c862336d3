// The hand-off of ordered pieces between threads: order, the bound and the slots used again,
// the end of the pieces, a maker that fails and a taker that stops.
#include "platform/text/ordered_pieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using Pieces = vak_text::OrderedPieces<std::string>;

// Four makers share 500 pieces through 3 slots: the taker gets them in order, whole, no maker
// more than 3 pieces ahead of the taker, through the same 3 slots again and again.
TEST(OrderedPieces, ManyMakersOneTakerInOrderThroughFewSlots) {
  constexpr std::size_t kCount = 500;
  Pieces hand(3);
  std::atomic<std::size_t> given{0};  // counted before each piece is given back
  ASSERT_EQ(hand.Start(4,
                       [&] {
                         for (std::size_t k = hand.Claim(); k < kCount; k = hand.Claim()) {
                           std::string* slot = hand.Slot(k);
                           if (!slot) return;
                           EXPECT_TRUE(slot->empty()) << k;  // as the taker left it
                           EXPECT_LT(k, given.load() + 3) << "past the bound";
                           *slot = std::to_string(k) + std::string(k % 7, '.');
                           hand.Made(k);
                         }
                       }),
            4u);
  std::set<const std::string*> slots;
  for (std::size_t k = 0; k < kCount; ++k) {
    std::string* piece = hand.Take(k);
    ASSERT_NE(piece, nullptr) << k;
    EXPECT_EQ(*piece, std::to_string(k) + std::string(k % 7, '.'));
    slots.insert(piece);
    piece->clear();
    given.fetch_add(1);
    hand.GiveBack(k);
  }
  hand.Finish();
  EXPECT_EQ(slots.size(), 3u);
}

// One maker that says how many pieces there are: the taker's next wait returns null, and the
// hand-off is done without a failure.
TEST(OrderedPieces, ClosedPiecesEndTheTaker) {
  Pieces hand(2);
  hand.Start(1, [&] {
    for (std::size_t k = 0; k < 5; ++k) {
      std::string* slot = hand.Slot(k);
      if (!slot) return;
      *slot = "p" + std::to_string(k);
      hand.Made(k);
    }
    hand.Close(5);
  });
  std::string all;
  std::size_t k = 0;
  for (std::string* piece; (piece = hand.Take(k)) != nullptr; hand.GiveBack(k++)) all += *piece;
  EXPECT_EQ(k, 5u);
  EXPECT_EQ(all, "p0p1p2p3p4");
  EXPECT_NO_THROW(hand.Finish());
}

// A maker that throws at piece 37 stops the hand-off: the taker's wait returns null before it
// gets past 37, and Finish rethrows what was thrown. A taker that stops ends the makers, whose
// waits return null, without a failure.
TEST(OrderedPieces, AFailingMakerAndAStoppingTaker) {
  {
    Pieces hand(4);
    hand.Start(3, [&] {
      for (std::size_t k = hand.Claim(); k < 100; k = hand.Claim()) {
        std::string* slot = hand.Slot(k);
        if (!slot) return;
        if (k == 37) throw std::runtime_error("piece 37 failed");
        *slot = std::to_string(k);
        hand.Made(k);
      }
    });
    std::size_t k = 0;
    for (std::string* piece; (piece = hand.Take(k)) != nullptr; hand.GiveBack(k++)) {
      EXPECT_EQ(*piece, std::to_string(k));
      piece->clear();
    }
    EXPECT_LE(k, 37u);
    EXPECT_TRUE(hand.Stopped());
    try {
      hand.Finish();
      ADD_FAILURE() << "no failure rethrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "piece 37 failed");
    }
  }
  {
    Pieces hand(2);
    std::atomic<int> ended{0};
    hand.Start(2, [&] {
      for (std::size_t k = hand.Claim();; k = hand.Claim()) {
        std::string* slot = hand.Slot(k);
        if (!slot) break;
        *slot = "x";
        hand.Made(k);
      }
      ended.fetch_add(1);
    });
    for (std::size_t k = 0; k < 10; ++k) {
      ASSERT_NE(hand.Take(k), nullptr);
      hand.GiveBack(k);
    }
    hand.Stop();
    EXPECT_NO_THROW(hand.Finish());
    EXPECT_EQ(ended.load(), 2);
  }
}

}  // namespace
