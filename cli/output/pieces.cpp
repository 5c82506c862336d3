#include "cli/output/pieces.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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

  // Piece k is rendered into slot k % slots once the writer has written piece k - slots.
  const std::size_t slots = 2 * std::size_t{threads};
  std::vector<OutputSink> slot(slots);
  std::vector<std::size_t> ready(slots, SIZE_MAX);  // the piece a slot holds
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next piece to take
  std::size_t written = 0;  // pieces written
  bool stop = false;
  std::exception_ptr failure;

  const auto work = [&] {
    try {
      while (true) {
        std::size_t k;
        {
          std::unique_lock<std::mutex> lock(mutex);
          while (!stop && next < pieces.size() && pieces[next].direct) ++next;
          if (stop || next >= pieces.size()) return;
          k = next++;
          changed.wait(lock, [&] { return stop || written + slots > k; });
          if (stop) return;
        }
        render(pieces[k].from, pieces[k].to, slot[k % slots]);
        std::lock_guard<std::mutex> lock(mutex);
        ready[k % slots] = k;
        changed.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  const auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
  };
  try {
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k].direct) {
        render(pieces[k].from, pieces[k].to, out);
      } else {
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return failure || ready[k % slots] == k; });
          if (failure) break;
        }
        out.WriteFrom(slot[k % slots]);
        slot[k % slots].Clear();
      }
      std::lock_guard<std::mutex> lock(mutex);
      written = k + 1;
      changed.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace advfilter_cli
