// Completion parameters of the protected opener: which related data an opening brings along
// with the given objects. Reference-counted; held through VakIAdpProtectedCompletionParameters_var.
#pragma once

#include <atomic>
#include <cstddef>

class VakIAdpProtectedCompletionParameters {
 public:
  VakIAdpProtectedCompletionParameters() = default;
  VakIAdpProtectedCompletionParameters(const VakIAdpProtectedCompletionParameters&) = delete;
  VakIAdpProtectedCompletionParameters& operator=(const VakIAdpProtectedCompletionParameters&) =
      delete;

  // The options; each returns 0.
  int SetDIFObjectsCompletion(bool on);  // 2D presentation (DIF) objects
  int SetMaterialsCompletion(bool on);   // materials applied to the objects
  int SetBaseCompletion(bool on);        // the objects' own mandatory related data

  bool DIFObjectsCompletion() const { return difObjects_.load(); }
  bool MaterialsCompletion() const { return materials_.load(); }
  bool BaseCompletion() const { return base_.load(); }

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  ~VakIAdpProtectedCompletionParameters() = default;  // through Release only
  std::atomic<bool> difObjects_{false};
  std::atomic<bool> materials_{false};
  std::atomic<bool> base_{false};
  std::atomic<int> refs_{1};
};

// A handle that holds one reference on completion parameters; may be null.
class VakIAdpProtectedCompletionParameters_var {
 public:
  VakIAdpProtectedCompletionParameters_var() = default;
  // Takes over the reference that the caller holds on `parameters`.
  explicit VakIAdpProtectedCompletionParameters_var(
      VakIAdpProtectedCompletionParameters* parameters)
      : p_(parameters) {}
  VakIAdpProtectedCompletionParameters_var(const VakIAdpProtectedCompletionParameters_var& other)
      : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  VakIAdpProtectedCompletionParameters_var(
      VakIAdpProtectedCompletionParameters_var&& other) noexcept
      : p_(other.p_) {
    other.p_ = nullptr;
  }
  VakIAdpProtectedCompletionParameters_var& operator=(
      VakIAdpProtectedCompletionParameters_var other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~VakIAdpProtectedCompletionParameters_var() {
    if (p_) p_->Release();
  }

  VakIAdpProtectedCompletionParameters* operator->() const { return p_; }
  VakIAdpProtectedCompletionParameters* get() const { return p_; }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  VakIAdpProtectedCompletionParameters* p_ = nullptr;
};

class VakAdpProtectedCompletionParametersFactory {
 public:
  // Parameters of an integrity completion, every option off; a null handle when the platform
  // cannot give them.
  static VakIAdpProtectedCompletionParameters_var Integrity();
};
