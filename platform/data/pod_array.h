// Internal to the platform: a growable array of plain values whose storage grows in place.
//
// It grows with realloc, which the C library serves for large blocks by remapping pages rather
// than by copying into a second block: a large array does not need its old and its new storage
// at the same time, as a std::vector does while it grows.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace vak_detail {

template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() noexcept = default;
  ~PodArray() { std::free(data_); }
  PodArray(const PodArray& other) { Append(other.data_, other.size_); }
  PodArray(PodArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PodArray& operator=(const PodArray& other) {
    if (this != &other) {
      PodArray copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  PodArray& operator=(PodArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void push_back(T value) {
    if (size_ == capacity_) Grow(size_ + 1);
    data_[size_++] = value;
  }
  void Append(const T* values, std::size_t count) {
    if (count == 0) return;
    if (capacity_ - size_ < count) Grow(size_ + count);
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  // Grows to `n` values, the new ones zero.
  void resize(std::size_t n) {
    if (n > capacity_) Reallocate(n);
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  // Keeps the first `n` values.
  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void clear() { size_ = 0; }
  void reserve(std::size_t n) {
    if (n > capacity_) Reallocate(n);
  }
  // Gives back the storage beyond the values.
  void shrink_to_fit() {
    if (size_ == capacity_) return;
    if (size_ == 0) {
      std::free(std::exchange(data_, nullptr));
      capacity_ = 0;
      return;
    }
    Reallocate(size_);
  }
  // `n` zero values, whose pages a large array takes from the system only as they are written.
  static PodArray Zeroed(std::size_t n) {
    PodArray a;
    if (n == 0) return a;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    a.data_ = static_cast<T*>(std::calloc(n, sizeof(T)));
    if (!a.data_) throw std::bad_alloc();
    a.size_ = a.capacity_ = n;
    return a;
  }
  // Gives the whole pages of values [from, to) back to the system: they read as zero afterwards,
  // and hold no memory until they are written again.
  void DropPages(std::size_t from, std::size_t to) noexcept {
    static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data_ + from);
    const auto end = reinterpret_cast<std::uintptr_t>(data_ + to);
    const std::uintptr_t first = (begin + kPage - 1) / kPage * kPage;
    const std::uintptr_t last = end / kPage * kPage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }
  // Frees the storage.
  void reset() {
    std::free(std::exchange(data_, nullptr));
    size_ = capacity_ = 0;
  }

 private:
  void Grow(std::size_t need) {
    std::size_t next = capacity_ + capacity_ / 2;
    if (next < 16) next = 16;
    if (next < need) next = need;
    Reallocate(next);
  }
  void Reallocate(std::size_t capacity) {
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vak_detail
