// Pieces of text made on some threads and taken on another, in their order, through a bounded
// set of slots that are used again and again: the host's document rendered on several threads
// and written by one, the reference server's answer written ahead of the socket, an answer
// handed by the transport to the reader that inflates or parses it. Header only: the ground of
// the platform, of cli/ and of server/.
//
// Piece k goes into slot k % bound. A maker waits until the taker has given back piece
// k - bound; the taker waits until piece k is made. The hand-off owns the threads it starts and
// ends them before it goes; an exception that leaves one of them stops the hand-off (the waits
// for what will not come return null) and is rethrown by Finish on the owner's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vak_text {

template <class Piece>
class OrderedPieces {
 public:
  // At most `bound` pieces (at least 1) made and not yet given back.
  explicit OrderedPieces(std::size_t bound)
      : slots_(bound == 0 ? 1 : bound), holds_(slots_.size(), kNone), free_(slots_.size()) {}
  // Stops and waits for the threads; a failure not yet rethrown is dropped.
  ~OrderedPieces() {
    Stop();
    Join();
  }
  OrderedPieces(const OrderedPieces&) = delete;
  OrderedPieces& operator=(const OrderedPieces&) = delete;

  std::size_t Bound() const { return slots_.size(); }

  // Starts up to `count` threads that run `work`; the number started, fewer when the system has
  // no more to give.
  unsigned Start(unsigned count, const std::function<void()>& work) {
    unsigned started = 0;
    for (; started < count; ++started) {
      try {
        threads_.emplace_back([this, work] {
          try {
            work();
          } catch (...) {
            Stop(std::current_exception());
          }
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    return started;
  }

  // The next piece number for makers that share the work: 0, 1, 2, ...
  std::size_t Claim() {
    std::lock_guard lock(mutex_);
    return claimed_++;
  }

  // Maker: waits until piece k may be made; its slot, as the taker left it; null once stopped.
  Piece* Slot(std::size_t k) {
    std::unique_lock lock(mutex_);
    free_[k % slots_.size()].wait(lock, [&] { return stopped_ || k < given_ + slots_.size(); });
    return stopped_ ? nullptr : &slots_[k % slots_.size()];
  }
  // Maker: piece k is made.
  void Made(std::size_t k) {
    std::lock_guard lock(mutex_);
    holds_[k % slots_.size()] = k;
    if (wanted_ == k) made_.notify_one();
  }
  // Maker: there are `count` pieces, no more.
  void Close(std::size_t count) {
    std::lock_guard lock(mutex_);
    count_ = count;
    made_.notify_one();
  }

  // Taker: waits until piece k is made; null when it will not be (stopped before it was made, or
  // the pieces closed before k). A piece made before a maker failed is still taken.
  Piece* Take(std::size_t k) {
    std::unique_lock lock(mutex_);
    wanted_ = k;
    made_.wait(lock, [&] { return stopped_ || holds_[k % slots_.size()] == k || k >= count_; });
    wanted_ = kNone;
    if (holds_[k % slots_.size()] != k) return nullptr;
    return &slots_[k % slots_.size()];
  }
  // Taker: piece k's slot goes back to the makers (pieces are given back in order).
  void GiveBack(std::size_t k) {
    std::lock_guard lock(mutex_);
    holds_[k % slots_.size()] = kNone;
    given_ = k + 1;
    free_[k % slots_.size()].notify_all();  // the makers of piece k + bound (and later ones)
  }

  // Stops: the makers' waits return null from now on, and the taker's for pieces not made. A
  // `failure` is kept for Finish (the first one).
  void Stop(std::exception_ptr failure = nullptr) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (failure && !failure_) failure_ = std::move(failure);
    made_.notify_all();
    for (std::condition_variable& c : free_) c.notify_all();
  }
  bool Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Waits for the threads to end (they must be ending: all pieces taken, or Stop called), then
  // rethrows the first failure.
  void Finish() {
    Join();
    std::exception_ptr failure;
    {
      std::lock_guard lock(mutex_);
      failure = std::move(failure_);
      failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  void Join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

  std::vector<Piece> slots_;
  std::vector<std::size_t> holds_;  // the piece each slot holds, made and not given back
  mutable std::mutex mutex_;
  // Each waits for what it needs alone: the taker for the piece it wants, a maker for its slot.
  std::condition_variable made_;
  std::vector<std::condition_variable> free_;  // per slot
  std::size_t wanted_ = kNone;                 // the piece that the taker waits for
  std::size_t given_ = 0;                      // pieces given back
  std::size_t claimed_ = 0;                    // piece numbers claimed
  std::size_t count_ = SIZE_MAX;               // pieces there are, once closed
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace vak_text
