// Reference-counting helpers for the host side: an owning interface pointer,
// creation of host objects (each a vst3::ComObject), and text conversions
// between the module's UTF-16 / fixed-size fields and std::string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "vst3/base.h"
#include "vst3/com_object.h"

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

// A new host object, owned by the pointer returned.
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
