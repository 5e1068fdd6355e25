/*
 * Holds the class descriptions in the layouts a host reads, and creates instances by class id.
 * register_class converts each registration once into an 8-bit and a UTF-16 record, so the getters
 * only check their arguments and copy. createInstance searches the same list and calls the
 * creation function stored with the match. The list has no lock, so registration has to be
 * finished before other code can reach the factory.
 */
#include "framework/vst3/PluginFactory.h"

#include <cstring>

#include "framework/vst3/Utf16.h"

namespace OvrinPlug {

using namespace vst3;

Uid make_class_id(const std::array<std::uint8_t, 8>& prefix, std::uint32_t vendor_code,
                  std::uint32_t plugin_code) {
  Uid id{};
  for (std::size_t i = 0; i < 8; ++i) id.bytes[i] = static_cast<int8>(prefix[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    // Shifts of 24, 16, 8 and 0 put the top byte first whatever the machine's byte order:
    // 0x41424344 gives 41 42 43 44.
    const auto shift = 24 - 8 * static_cast<int>(i);
    id.bytes[8 + i] = static_cast<int8>((vendor_code >> shift) & 0xFFu);
    id.bytes[12 + i] = static_cast<int8>((plugin_code >> shift) & 0xFFu);
  }
  return id;
}

PluginFactory::PluginFactory(const FactoryRegistration& registration) {
  copy_to_field(factory_info_.vendor, registration.vendor);
  copy_to_field(factory_info_.url, registration.url);
  copy_to_field(factory_info_.email, registration.email);
  factory_info_.flags = registration.flags;
}

PluginFactory::~PluginFactory() {
  // No hook is set until registration has succeeded. module_get_plugin_factory relies on that: it
  // releases a half-built factory while holding the mutex that the hook would lock again.
  if (destroy_hook_ != nullptr) destroy_hook_(this);
}

void PluginFactory::register_class(const ClassRegistration& registration,
                                   CreateInstanceFunction create, void* context) {
  // Zeroed, so the bytes behind each terminator are defined when whole records are copied to the
  // host.
  Entry entry{};
  PClassInfo2& info = entry.info;
  std::memcpy(info.cid, registration.cid.bytes, sizeof info.cid);
  info.cardinality = registration.cardinality;
  copy_to_field(info.category, registration.category);
  copy_to_field(info.name, registration.name);
  info.classFlags = registration.class_flags;
  copy_to_field(info.subCategories, registration.sub_categories);
  copy_to_field(info.vendor, registration.vendor);
  copy_to_field(info.version, registration.version);
  copy_to_field(info.sdkVersion, registration.sdk_version);

  // The UTF-16 form follows the 8-bit fields exactly, widened unit by unit.
  PClassInfoW& wide = entry.info_w;
  // Copied from the finished 8-bit record, not from the registration, so both forms are cut at the
  // same limits.
  std::memcpy(wide.cid, info.cid, sizeof wide.cid);
  wide.cardinality = info.cardinality;
  std::memcpy(wide.category, info.category, sizeof wide.category);
  copy_to_utf16(wide.name, info.name);
  wide.classFlags = info.classFlags;
  std::memcpy(wide.subCategories, info.subCategories, sizeof wide.subCategories);
  copy_to_utf16(wide.vendor, info.vendor);
  copy_to_utf16(wide.version, info.version);
  copy_to_utf16(wide.sdkVersion, info.sdkVersion);

  entry.create = create;
  entry.context = context;
  // Added last: if anything before this throws, the list is unchanged. Ids are not checked for
  // duplicates; createInstance uses the first match.
  classes_.push_back(entry);
}

bool PluginFactory::extra_interface(const TUID iid, void** obj) {
  if (!uid_equal(iid, IPluginFactory::kIid) && !uid_equal(iid, IPluginFactory2::kIid)) return false;
  *obj = static_cast<IPluginFactory3*>(this);
  return true;
}

const PluginFactory::Entry* PluginFactory::entry(int32 index) const {
  // The index comes from the host, so negative values are refused before the conversion to an
  // unsigned type.
  if (index < 0 || index >= static_cast<int32>(classes_.size())) return nullptr;
  return &classes_[static_cast<std::size_t>(index)];
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) noexcept {
  if (info == nullptr) return kInvalidArgument;
  *info = factory_info_;
  return kResultOk;
}

int32 PluginFactory::countClasses() noexcept { return static_cast<int32>(classes_.size()); }

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) noexcept {
  const Entry* found = entry(index);
  if (found == nullptr || info == nullptr) return kInvalidArgument;
  // PClassInfo is the leading part of PClassInfo2.
  std::memcpy(info, &found->info, sizeof(PClassInfo));
  return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) noexcept {
  const Entry* found = entry(index);
  if (found == nullptr || info == nullptr) return kInvalidArgument;
  *info = found->info;
  return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept {
  const Entry* found = entry(index);
  if (found == nullptr || info == nullptr) return kInvalidArgument;
  *info = found->info_w;
  return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept {
  // The result pointer is checked and cleared before the ids, so each later failure leaves the
  // host with null.
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return kInvalidArgument;
  for (const Entry& candidate : classes_) {
    if (!uid_equal(cid, candidate.info.cid)) continue;
    // The instance arrives with one reference and queryInterface adds the host's. Releasing the
    // first leaves exactly one on success; when the interface is refused, that same release lets
    // go of the instance. A failed creation is reported as kInternalError, unlike an unknown class
    // id.
    FUnknown* instance = candidate.create(candidate.context);
    if (instance == nullptr) return kInternalError;
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();  // the creation reference; the host keeps the one just added
    if (result != kResultOk || *obj == nullptr) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  return kNoInterface;
}

tresult PluginFactory::setHostContext(FUnknown*) noexcept { return kNotImplemented; }

}  // namespace OvrinPlug
