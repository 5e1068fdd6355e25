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

// The platform's entry/exit pair: ModuleEntry/ModuleExit on Linux,
// InitDll/ExitDll on Windows.
#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#define FAKE_ENTRY_POINTS(entry_result)               \
  FAKE_EXPORT bool InitDll() { return entry_result; } \
  FAKE_EXPORT bool ExitDll() { return true; }
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#define FAKE_ENTRY_POINTS(entry_result)                        \
  FAKE_EXPORT bool ModuleEntry(void*) { return entry_result; } \
  FAKE_EXPORT bool ModuleExit() { return true; }
#endif

extern "C" {

#if defined(FAKE_ENTRY_FALSE)
FAKE_ENTRY_POINTS(false)
#elif !defined(FAKE_NO_ENTRY)
FAKE_ENTRY_POINTS(true)
#endif

#if defined(FAKE_NULL_FACTORY)
FAKE_EXPORT IPluginFactory* GetPluginFactory() { return nullptr; }
#elif !defined(FAKE_NO_FACTORY_SYMBOL)
FAKE_EXPORT IPluginFactory* GetPluginFactory() { return &factory; }
#endif

}  // extern "C"
