#include "cli/output/pieces.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/text/ordered_pieces.h"

namespace advfilter_cli {

namespace {

constexpr std::uint64_t kElementsPerPiece = 4096;
constexpr unsigned kMaxThreads = 8;

struct Piece {
  std::size_t from;
  std::size_t to;
  bool direct;  // rendered straight into the output, by the writing thread
};

}  // namespace

void WriteInPieces(OutputSink& out, std::size_t items,
                   const std::function<std::uint64_t(std::size_t)>& elementEnd,
                   const RenderItems& render) {
  std::vector<Piece> pieces;
  std::uint64_t done = 0;
  for (std::size_t from = 0; from < items;) {
    std::size_t to = from;
    while (to < items && elementEnd(to) - done <= kElementsPerPiece) ++to;
    if (to == from) {
      pieces.push_back({from, from + 1, true});
      done = elementEnd(from);
      from = from + 1;
      continue;
    }
    pieces.push_back({from, to, false});
    done = elementEnd(to - 1);
    from = to;
  }
  const unsigned threads =
      std::min({std::max(std::thread::hardware_concurrency(), 1U), kMaxThreads,
                static_cast<unsigned>(std::min<std::size_t>(pieces.size(), kMaxThreads))});
  if (threads <= 1 || pieces.size() < 4) {
    if (items > 0) render(0, items, out);
    return;
  }

  // The pieces that the workers render, in order; the writer renders the others in its turn.
  // Rendered piece j goes into slot j % slots once the writer has written piece j - slots.
  std::vector<std::size_t> rendered;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!pieces[k].direct) rendered.push_back(k);
  }
  vak_text::OrderedPieces<OutputSink> hand(2 * std::size_t{threads});
  const unsigned started = hand.Start(threads, [&] {
    for (std::size_t j = hand.Claim(); j < rendered.size(); j = hand.Claim()) {
      OutputSink* slot = hand.Slot(j);
      if (!slot) return;
      render(pieces[rendered[j]].from, pieces[rendered[j]].to, *slot);
      hand.Made(j);
    }
  });
  if (started == 0) {  // no thread to be had: all of it here
    render(0, items, out);
    return;
  }
  try {
    std::size_t j = 0;
    for (const Piece& piece : pieces) {
      if (piece.direct) {
        render(piece.from, piece.to, out);
        continue;
      }
      OutputSink* slot = hand.Take(j);
      if (!slot) break;  // a worker failed: Finish says how
      out.WriteFrom(*slot);
      slot->Clear();
      hand.GiveBack(j++);
    }
  } catch (...) {
    hand.Stop();  // the workers end with the hand-off
    throw;
  }
  hand.Finish();
}

}  // namespace advfilter_cli
