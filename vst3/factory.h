// The module's exported entry points and its class factory.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// ---- Factory and class descriptions (plain C layout, 4-byte aligned) ----

struct PFactoryInfo {
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,  // deprecated, ignored by newer hosts
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4,  // Unicode hosts refuse modules without it
  };
  static constexpr int32 kURLSize = 256;
  static constexpr int32 kEmailSize = 128;
  static constexpr int32 kNameSize = 64;

  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;
};

struct PClassInfo {
  static constexpr int32 kManyInstances = 0x7FFFFFFF;  // the usual cardinality
  static constexpr int32 kCategorySize = 32;
  static constexpr int32 kNameSize = 64;

  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
};

// Flags of PClassInfo2::classFlags / PClassInfoW::classFlags for component classes.
enum ComponentFlags : uint32 {
  kDistributable = 1 << 0,
  kSimpleModeSupported = 1 << 1,
};

// Starts with the same 116 bytes as PClassInfo.
struct PClassInfo2 {
  static constexpr int32 kVendorSize = 64;
  static constexpr int32 kVersionSize = 64;
  static constexpr int32 kSubCategoriesSize = 128;

  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char8 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];  // items separated by '|', e.g. "Fx|Dynamics"
  char8 vendor[kVendorSize];
  char8 version[kVersionSize];     // "Major.Minor.Sub.Build"; shorter forms occur
  char8 sdkVersion[kVersionSize];  // "VST 3.x.y"
};

// The UTF-16 variant; category and sub-categories stay 8-bit.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[PClassInfo2::kSubCategoriesSize];
  char16 vendor[PClassInfo2::kVendorSize];
  char16 version[PClassInfo2::kVersionSize];
  char16 sdkVersion[PClassInfo2::kVersionSize];
};

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, name) == 52 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

// Category texts of PClassInfo::category. Hosts pick processor classes by the first.
inline constexpr char kAudioEffectClass[] = "Audio Module Class";
inline constexpr char kComponentControllerClass[] = "Component Controller Class";

// Sub-category items (joined with '|').
namespace subcategory {
inline constexpr char kFx[] = "Fx";
inline constexpr char kDynamics[] = "Dynamics";
inline constexpr char kMono[] = "Mono";
inline constexpr char kStereo[] = "Stereo";
inline constexpr char kSurround[] = "Surround";
}  // namespace subcategory

// The interface revision these declarations follow, for PClassInfo2::sdkVersion.
inline constexpr char kSdkVersionString[] = "VST 3.7.14";

// [main-thread] (hosts scan and create instances from their main thread)
class IPluginFactory : public FUnknown {
 public:
  virtual tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 VST3_CALL countClasses() = 0;
  virtual tresult VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;
  // `cid` and `iid` point at 16 raw id bytes, not at text: compare with memcmp.
  // On success *obj holds one reference owned by the caller; on failure null.
  virtual tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;

  static constexpr Uid kIid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

 protected:
  ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;

  static constexpr Uid kIid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

 protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  // The host's context (usually answers IHostApplication, maybe a run loop);
  // keep a reference if kept.
  virtual tresult VST3_CALL setHostContext(FUnknown* context) = 0;

  static constexpr Uid kIid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

 protected:
  ~IPluginFactory3() = default;
};

// ---- Exported entry points (all extern "C") ----
//
// Linux: GetPluginFactory, ModuleEntry and ModuleExit are all required; hosts
// refuse a module without them. ModuleEntry gets the dlopen handle and may be
// called more than once (count the pairs). Windows: GetPluginFactory required,
// InitDll/ExitDll optional. Export nothing else: exposed symbols have crashed
// hosts through interposition.
//
// GetPluginFactory hands out one reference per call: the first call creates the
// factory, later calls addRef the same object.
using GetPluginFactoryProc = IPluginFactory*(VST3_CALL*)();
using ModuleEntryProc = bool(VST3_CALL*)(void* shared_library_handle);
using ModuleExitProc = bool(VST3_CALL*)();
using InitDllProc = bool(VST3_CALL*)();
using ExitDllProc = bool(VST3_CALL*)();

inline constexpr char kGetPluginFactorySymbol[] = "GetPluginFactory";
inline constexpr char kModuleEntrySymbol[] = "ModuleEntry";
inline constexpr char kModuleExitSymbol[] = "ModuleExit";
inline constexpr char kInitDllSymbol[] = "InitDll";
inline constexpr char kExitDllSymbol[] = "ExitDll";

}  // namespace vst3
