// Loading a CLAP module (a `.clap` file: the shared library itself) and
// reading its plug-in factory. Talks to the module only through its exported
// entry and the tables it hands out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "clap/plugin.h"

namespace Ovrin::hosting {

// One plug-in of the factory, its texts copied.
struct ClapDescriptor {
  std::string id;
  std::string name;
  std::string vendor;
  std::string url;
  std::string version;
  std::string description;
  std::vector<std::string> features;
  clap::Version clap_version{};
  bool has_feature(std::string_view feature) const;
};

// Thread contract: construct, use and destroy on the main thread. Must outlive
// every instance created from it.
class ClapModule {
 public:
  // Loads `file`, checks the entry's version, calls its init with the file's
  // path, takes the plug-in factory and reads its descriptors. Throws
  // std::runtime_error naming the file and the step that failed; a failed
  // init is not followed by deinit.
  explicit ClapModule(const std::filesystem::path& file);
  // deinit, then unload.
  ~ClapModule();
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  // A CLAP module is named *.clap.
  static bool is_clap_file(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  const clap::PluginEntry& entry() const { return *entry_; }
  const clap::PluginFactory& factory() const { return *factory_; }
  const std::vector<ClapDescriptor>& plugins() const { return plugins_; }
  // The first plug-in with feature "audio-effect" (or of `id` when given), null if none.
  const ClapDescriptor* find_effect(std::string_view id = {}) const;

 private:
  void unload() noexcept;

  std::filesystem::path path_;
  void* handle_ = nullptr;
  const clap::PluginEntry* entry_ = nullptr;
  bool initialised_ = false;
  const clap::PluginFactory* factory_ = nullptr;
  std::vector<ClapDescriptor> plugins_;
};

}  // namespace Ovrin::hosting
