// The module's class factory: what the host reads to find our classes, and how
// it creates instances of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vst3/com_object.h"
#include "vst3/factory.h"

namespace OvrinPlug {

struct FactoryRegistration {
  std::string vendor;
  std::string url;
  std::string email;
  vst3::int32 flags = vst3::PFactoryInfo::kUnicode;
};

struct ClassRegistration {
  vst3::Uid cid{};
  vst3::int32 cardinality = vst3::PClassInfo::kManyInstances;
  std::string category = vst3::kAudioEffectClass;
  std::string name;
  vst3::uint32 class_flags = 0;
  std::string sub_categories;  // items separated by '|'
  std::string vendor;          // empty: the factory's vendor applies
  std::string version;
  std::string sdk_version;
};

// A class id made of a fixed 8-byte prefix and two four-character codes, each
// most significant character first: the same 16 bytes on every platform.
vst3::Uid make_class_id(const std::array<std::uint8_t, 8>& prefix, std::uint32_t vendor_code,
                        std::uint32_t plugin_code);

// Creates one instance and returns its FUnknown with one reference, or null.
// Must not throw.
using CreateInstanceFunction = vst3::FUnknown* (*)(void* context) noexcept;

class PluginFactory final : public vst3::ComObject<vst3::IPluginFactory3> {
 public:
  // [main-thread] Starts with one reference, owned by the creator.
  explicit PluginFactory(const FactoryRegistration& registration);

  // [main-thread; before the factory is handed out] Text is cut to its field;
  // the UTF-16 description is derived field by field.
  void register_class(const ClassRegistration& registration, CreateInstanceFunction create,
                      void* context = nullptr);

  // [any-thread] Called once the last reference is gone, as the factory is
  // destroyed (the module forgets it there).
  using DestroyHook = void (*)(PluginFactory* factory) noexcept;
  void set_destroy_hook(DestroyHook hook) { destroy_hook_ = hook; }

  // ---- IPluginFactory, IPluginFactory2, IPluginFactory3 ----

  // [main-thread]
  vst3::tresult VST3_CALL getFactoryInfo(vst3::PFactoryInfo* info) noexcept override;
  // [main-thread]
  vst3::int32 VST3_CALL countClasses() noexcept override;
  // [main-thread] kInvalidArgument for an unknown index or a null destination,
  // like the two variants below.
  vst3::tresult VST3_CALL getClassInfo(vst3::int32 index, vst3::PClassInfo* info) noexcept override;
  // [main-thread] Matches the 16 class-id bytes; on success *obj holds the asked
  // interface with one reference, otherwise null and kNoInterface.
  vst3::tresult VST3_CALL createInstance(vst3::FIDString cid, vst3::FIDString iid,
                                         void** obj) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getClassInfo2(vst3::int32 index,
                                        vst3::PClassInfo2* info) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getClassInfoUnicode(vst3::int32 index,
                                              vst3::PClassInfoW* info) noexcept override;
  // [main-thread] kNotImplemented: nothing here needs the host's context.
  vst3::tresult VST3_CALL setHostContext(vst3::FUnknown* context) noexcept override;

 private:
  ~PluginFactory() override;  // only through release()
  // The two older factory interfaces are leading parts of IPluginFactory3.
  bool extra_interface(const vst3::TUID iid, void** obj) override;

  struct Entry {
    vst3::PClassInfo2 info;
    vst3::PClassInfoW info_w;
    CreateInstanceFunction create;
    void* context;
  };

  const Entry* entry(vst3::int32 index) const;

  vst3::PFactoryInfo factory_info_{};
  std::vector<Entry> classes_;
  DestroyHook destroy_hook_ = nullptr;
};

}  // namespace OvrinPlug
