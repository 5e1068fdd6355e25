// The one implementation of FUnknown for objects of ours, module and host side
// alike: reference counting and queryInterface for an object made of the listed
// interfaces.
#pragma once

#include <atomic>

#include "vst3/base.h"

namespace vst3 {

// Derives from every listed interface. queryInterface answers FUnknown with the
// first one (the object's identity), each listed interface with its own
// sub-object, and anything else that extra_interface accepts. The count is
// atomic: hosts and modules addRef/release from any thread. An object starts
// with one reference, its creator's, and deletes itself when the last goes.
template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  // [any-thread]
  tresult VST3_CALL queryInterface(const TUID iid, void** obj) noexcept override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    void* found = nullptr;
    if (uid_equal(iid, FUnknown::kIid) || uid_equal(iid, First::kIid))
      found = unknown();
    else if (!(find_in<Rest>(iid, found) || ...) && !extra_interface(iid, &found))
      found = nullptr;
    if (found == nullptr) return kNoInterface;
    addRef();
    *obj = found;
    return kResultOk;
  }
  // [any-thread]
  uint32 VST3_CALL addRef() noexcept override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // [any-thread] The last release destroys the object.
  uint32 VST3_CALL release() noexcept override {
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  // [any-thread] Adds a reference unless the count has already reached 0, for
  // someone who keeps a pointer without owning a reference.
  bool try_add_ref() noexcept {
    uint32 count = refs_.load(std::memory_order_relaxed);
    while (count != 0)
      if (refs_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    return false;
  }

  // The object's identity (its FUnknown), without adding a reference.
  FUnknown* unknown() noexcept { return static_cast<First*>(this); }

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // Lets a derived object answer an interface outside the list on its own
  // terms (a base interface of a listed one, or one offered only when an
  // option is on). Store the pointer without addRef.
  virtual bool extra_interface(const TUID, void**) { return false; }

 private:
  template <typename I>
  bool find_in(const TUID iid, void*& found) noexcept {
    if (!uid_equal(iid, I::kIid)) return false;
    found = static_cast<I*>(this);
    return true;
  }

  std::atomic<uint32> refs_{1};
};

}  // namespace vst3
