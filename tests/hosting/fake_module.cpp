// A module that misbehaves in one of the ways the loader must report. Built
// several times, once per FAKE_* variant.
#include "vst3/factory.h"

namespace {

using namespace vst3;

// A factory with no classes that offers nothing beyond IPluginFactory.
class EmptyFactory final : public IPluginFactory {
 public:
  ~EmptyFactory() = default;
  tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
    if (uid_equal(iid, FUnknown::kIid) || uid_equal(iid, IPluginFactory::kIid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 VST3_CALL addRef() override { return 1; }  // static object
  uint32 VST3_CALL release() override { return 1; }
  tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
    *info = PFactoryInfo{"Fake Vendor", "", "", PFactoryInfo::kUnicode};
    return kResultOk;
  }
  int32 VST3_CALL countClasses() override { return 0; }
  tresult VST3_CALL getClassInfo(int32, PClassInfo*) override { return kInvalidArgument; }
  tresult VST3_CALL createInstance(FIDString, FIDString, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
};

[[maybe_unused]] EmptyFactory factory;

}  // namespace

extern "C" {

#if defined(FAKE_ENTRY_FALSE)
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return false; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
#elif !defined(FAKE_NO_ENTRY)
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
#endif

#if defined(FAKE_NULL_FACTORY)
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return nullptr; }
#elif !defined(FAKE_NO_FACTORY_SYMBOL)
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return &factory; }
#endif

}  // extern "C"
