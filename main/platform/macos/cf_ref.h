// An owned Core Foundation reference: the one CFRelease of a CF object created or copied
// (the Create and Copy rules), or retained here for a value only borrowed (the Get rule).
// Move-only; any thread, as the object itself allows.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <type_traits>
#include <utility>

namespace platform::macos {

template <class Ref>  // a CF reference type such as CFStringRef
class CfRef {
 public:
  CfRef() = default;
  // Takes over a reference the caller owns; null stays empty.
  static CfRef adopt(Ref ref) { return CfRef(ref); }
  // Retains a borrowed reference; null stays empty.
  static CfRef retain(Ref ref) {
    if (ref != nullptr) CFRetain(ref);
    return CfRef(ref);
  }

  CfRef(CfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  // Takes over a reference of a narrower type, such as a CFStringRef as a CFTypeRef.
  template <class Other>
  requires(!std::is_same_v<Other, Ref> && std::is_convertible_v<Other, Ref>)
      CfRef(CfRef<Other>&& other)
  noexcept : ref_(other.release()) {}  // NOLINT: like the pointers
  CfRef& operator=(CfRef&& other) noexcept {
    if (this != &other) {
      reset();
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;
  ~CfRef() { reset(); }

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  // Hands the reference to the caller, who then owns it.
  [[nodiscard]] Ref release() { return std::exchange(ref_, nullptr); }
  void reset() {
    if (ref_ != nullptr) CFRelease(std::exchange(ref_, nullptr));
  }

 private:
  explicit CfRef(Ref ref) : ref_(ref) {}
  Ref ref_ = nullptr;
};

}  // namespace platform::macos
