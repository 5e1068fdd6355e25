// Reference-counting helpers for the host side: an owning interface pointer,
// a base that implements FUnknown for host objects, and text conversions
// between the module's UTF-16 / fixed-size fields and std::string.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "vst3/base.h"

namespace Ovrin::hosting {

// Owns one reference to an interface. Thread contract: like a raw pointer; the
// count itself is changed by the object, which must make that atomic.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->addRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already owns (e.g. from createInstance).
  static ComPtr adopt(T* ptr) {
    ComPtr p;
    p.ptr_ = ptr;
    return p;
  }
  // Adds a reference of its own (for borrowed pointers).
  static ComPtr share(T* ptr) {
    if (ptr) ptr->addRef();
    return adopt(ptr);
  }

  void reset() {
    if (T* p = std::exchange(ptr_, nullptr)) p->release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// queryInterface as an owning pointer; null when the object lacks the interface.
// `object` is any interface or host object pointer.
template <typename T, typename Object>
ComPtr<T> query(Object* object) {
  if (!object) return {};
  void* raw = nullptr;
  if (object->queryInterface(T::kIid, &raw) != vst3::kResultOk || !raw) return {};
  return ComPtr<T>::adopt(static_cast<T*>(raw));
}

// Implements FUnknown for a host object made of the listed interfaces (each
// derived from FUnknown directly). FUnknown's id answers with the first one.
// The count is atomic: modules may addRef/release from any thread. Objects are
// created with count 1 through make_host_object and destroy themselves at 0.
template <typename First, typename... Rest>
class HostObject : public First, public Rest... {
 public:
  vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override {
    if (!obj) return vst3::kInvalidArgument;
    if (vst3::uid_equal(iid, vst3::FUnknown::kIid) || vst3::uid_equal(iid, First::kIid)) {
      *obj = static_cast<First*>(this);
    } else if (!(find_in<Rest>(iid, obj) || ...)) {
      if (!extra_interface(iid, obj)) {
        *obj = nullptr;
        return vst3::kNoInterface;
      }
    }
    addRef();
    return vst3::kResultOk;
  }
  vst3::uint32 VST3_CALL addRef() override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  vst3::uint32 VST3_CALL release() override {
    const vst3::uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // This object as FUnknown (through its first interface).
  vst3::FUnknown* unknown() { return static_cast<First*>(this); }

  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

 protected:
  HostObject() = default;
  virtual ~HostObject() = default;

  // Lets a derived object answer an interface outside the list on its own
  // terms (e.g. only when an option is on). Store the pointer without addRef.
  virtual bool extra_interface(const vst3::TUID, void**) { return false; }

 private:
  template <typename I>
  bool find_in(const vst3::TUID iid, void** obj) {
    if (!vst3::uid_equal(iid, I::kIid)) return false;
    *obj = static_cast<I*>(this);
    return true;
  }

  std::atomic<vst3::uint32> refs_{1};
};

template <typename T, typename... Args>
ComPtr<T> make_host_object(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// UTF-16 (up to the first 0 or `max_units`) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string to_utf8(const vst3::char16* text, std::size_t max_units = std::u16string_view::npos);
std::u16string to_utf16(std::string_view utf8);
// Copies into a fixed field (e.g. a String128), truncated and always terminated.
void copy_utf16(std::u16string_view text, vst3::char16* dest, std::size_t capacity);
// A fixed-size 8-bit field that may lack its terminator.
std::string from_field(const char* field, std::size_t capacity);

// The 32-hex-digit text of an id as hosts print it: the four words, read back
// from the bytes with this platform's rule.
std::string uid_to_string(const vst3::int8* bytes);
// Readable name of a result code, for error messages.
std::string result_name(vst3::tresult result);

}  // namespace Ovrin::hosting
