/*
 * Opens a plug-in library, checks its entry and factory, and copies the descriptors into plugins_,
 * which find_effect then searches without calling the module again. The constructor's order is
 * fixed because each step needs the one before: library handle, entry symbol, entry init, factory,
 * descriptors. A failed check after the library is open goes through the same unload that the
 * destructor uses.
 */
#include "hosting/clap_module.h"

#include <stdexcept>

#include "hosting/library.h"

namespace Ovrin::hosting {

namespace fs = std::filesystem;

namespace {

// Building a std::string from a null pointer is undefined, so an absent text becomes an empty one.
std::string text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

bool ClapDescriptor::has_feature(std::string_view feature) const {
  for (const std::string& f : features)
    if (f == feature) return true;
  return false;
}

// Compares the extension exactly: "synth.clap" passes, "synth.CLAP" does not.
bool ClapModule::is_clap_file(const fs::path& path) { return path.extension() == ".clap"; }

ClapModule::ClapModule(const fs::path& file) : path_(file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw std::runtime_error(file.string() + ": no such module file");
  std::string error;
  // An absolute path: a bare file name would send the loader searching.
  const fs::path absolute = fs::absolute(file);
  handle_ = library::open(absolute, error);
  if (handle_ == nullptr) throw std::runtime_error(error);
  try {
    // The entry is a data symbol: its address is the struct itself.
    entry_ = static_cast<const clap::PluginEntry*>(library::symbol(handle_, clap::kEntrySymbol));
    if (entry_ == nullptr) throw std::runtime_error("exports no clap_entry");
    if (!clap::version_is_compatible(entry_->clap_version))
      throw std::runtime_error("entry of an incompatible version " +
                               std::to_string(entry_->clap_version.major) + "." +
                               std::to_string(entry_->clap_version.minor));
    if (entry_->init == nullptr || entry_->deinit == nullptr || entry_->get_factory == nullptr)
      throw std::runtime_error("entry lacks a function");
    const std::string path = absolute.string();
    if (!entry_->init(path.c_str())) throw std::runtime_error("entry init failed");
    // From here on unload also calls deinit, so a missing factory below still gets its deinit.
    initialised_ = true;
    factory_ = static_cast<const clap::PluginFactory*>(entry_->get_factory(clap::kPluginFactoryId));
    if (factory_ == nullptr) throw std::runtime_error("no plug-in factory");
    if (factory_->get_plugin_count == nullptr || factory_->get_plugin_descriptor == nullptr ||
        factory_->create_plugin == nullptr)
      throw std::runtime_error("plug-in factory lacks a function");
    const std::uint32_t count = factory_->get_plugin_count(factory_);
    for (std::uint32_t i = 0; i < count; ++i) {
      const clap::PluginDescriptor* d = factory_->get_plugin_descriptor(factory_, i);
      // Skipped entries leave no gap, so an index into plugins_ may differ from the factory's
      // index.
      if (d == nullptr || d->id == nullptr) continue;
      ClapDescriptor info{text(d->id),  text(d->name),    text(d->vendor),
                          text(d->url), text(d->version), text(d->description),
                          {},           d->clap_version};
      // The feature list has no count; a null pointer ends it.
      if (d->features != nullptr)
        for (const char* const* f = d->features; *f != nullptr; ++f) info.features.push_back(*f);
      plugins_.push_back(std::move(info));
    }
  } catch (const std::exception& e) {
    // A constructor that throws gets no destructor call, so the library has to be released here.
    unload();
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

ClapModule::~ClapModule() { unload(); }

void ClapModule::unload() noexcept {
  // deinit is code inside the library, so it must run before the handle is closed. Clearing the
  // members makes a second call do nothing.
  if (initialised_) entry_->deinit();
  initialised_ = false;
  factory_ = nullptr;
  entry_ = nullptr;
  if (handle_ != nullptr) library::close(handle_);
  handle_ = nullptr;
}

const ClapDescriptor* ClapModule::find_effect(std::string_view id) const {
  // The pointer returned is into plugins_, so it is valid only while the module object lives.
  for (const ClapDescriptor& d : plugins_)
    if (id.empty() ? d.has_feature(clap::kFeatureAudioEffect) : d.id == id) return &d;
  return nullptr;
}

}  // namespace Ovrin::hosting
