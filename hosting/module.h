// Loading a plug-in module (a `.vst3` bundle or a bare shared library) and
// reading its factory. Talks to the module only through its exported entry
// points and the interfaces they hand out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hosting/com.h"
#include "vst3/factory.h"

namespace Ovrin::hosting {

struct FactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;
  vst3::int32 flags = 0;  // PFactoryInfo::FactoryFlags
};

// One class of the factory, merged from the richest description available:
// the Unicode one if the factory offers it, else the extended one, else the
// basic one.
struct ClassInfo {
  vst3::Uid cid{};
  vst3::int32 cardinality = 0;
  std::string category;
  std::string name;
  vst3::uint32 class_flags = 0;
  std::string sub_categories;  // '|'-separated
  std::string vendor;
  std::string version;
  std::string sdk_version;
  bool has_info2 = false;         // extended description read
  bool has_info_unicode = false;  // Unicode description read
};

// Thread contract: construct, use and destroy on the UI thread. Must outlive
// every object created from it.
class Module {
 public:
  // Loads `path`: a bundle directory `X.vst3` (whose binary is
  // Contents/<machine>-linux/X.so on Linux, Contents/x86_64-win/X.vst3 on
  // Windows) or a library file. Calls the platform's entry when the module
  // exports it (ModuleEntry with the dlopen handle; InitDll on Windows), then
  // GetPluginFactory, and reads the factory and class descriptions. Throws
  // std::runtime_error naming the path and what failed: no such file, load
  // error, missing GetPluginFactory, the entry returning false, null factory.
  explicit Module(const std::filesystem::path& path);
  // Releases the factory, calls ModuleExit / ExitDll (when exported) and unloads.
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The binary inside a bundle, or `path` itself when it is not a directory.
  static std::filesystem::path binary_path(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& binary() const { return binary_; }
  // The platform's entry and exit (ModuleEntry/ModuleExit, InitDll/ExitDll).
  // Real Linux hosts refuse modules without them; we load them and say so.
  bool has_module_entry() const { return has_entry_; }
  bool has_module_exit() const { return has_exit_; }

  vst3::IPluginFactory* factory() const { return factory_.get(); }
  vst3::IPluginFactory2* factory2() const { return factory2_.get(); }  // may be null
  vst3::IPluginFactory3* factory3() const { return factory3_.get(); }  // may be null

  const FactoryInfo& factory_info() const { return factory_info_; }
  const std::vector<ClassInfo>& classes() const { return classes_; }
  // The first class of `category` (by default the audio processor class), or null.
  const ClassInfo* find_class(std::string_view category = vst3::kAudioEffectClass) const;

  // The address of the module's exported function `name`, null when it has none.
  void* exported(const char* name) const;

  // Passes a host context to a factory that takes one. False when it does not.
  bool set_host_context(vst3::FUnknown* context);

  // createInstance asking for T; null when the factory refuses.
  template <typename T>
  ComPtr<T> create(const vst3::Uid& cid) const {
    void* raw = nullptr;
    if (factory_->createInstance(cid, T::kIid, &raw) != vst3::kResultOk || !raw) return {};
    return ComPtr<T>::adopt(static_cast<T*>(raw));
  }

 private:
  void read_classes();
  void unload() noexcept;

  std::filesystem::path path_;
  std::filesystem::path binary_;
  void* handle_ = nullptr;
  bool has_entry_ = false;
  bool has_exit_ = false;
  bool entered_ = false;
  void* exit_ = nullptr;
  ComPtr<vst3::IPluginFactory> factory_;
  ComPtr<vst3::IPluginFactory2> factory2_;
  ComPtr<vst3::IPluginFactory3> factory3_;
  FactoryInfo factory_info_;
  std::vector<ClassInfo> classes_;
};

}  // namespace Ovrin::hosting
