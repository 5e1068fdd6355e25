/*
 * Loads a plug-in binary, runs its entry function and copies the factory's descriptions into plain
 * members, so later lookups by category need no call into the plug-in. The constructor does this
 * in a fixed order: resolve the path, load, look up symbols, call the entry, get the factory, read
 * its classes. A failure after loading goes through the same unload() that the destructor uses.
 */
#include "hosting/module.h"

#include <cstring>
#include <stdexcept>

#include "hosting/library.h"

namespace Ovrin::hosting {

namespace fs = std::filesystem;
using namespace vst3;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& what) {
  throw std::runtime_error(path.string() + ": " + what);
}

}  // namespace

fs::path Module::binary_path(const fs::path& path) {
  fs::path bundle = path.lexically_normal();
  // For "/p/X.vst3/" the file name is empty; without this step the bundle's own name would be
  // missing from the path built inside it.
  if (bundle.filename().empty()) bundle = bundle.parent_path();  // trailing slash
  std::error_code ec;
  // A lookup error counts as "not a directory", so a missing path comes back unchanged and the
  // constructor reports it.
  if (!fs::is_directory(bundle, ec)) return path;
  return library::bundle_binary(bundle);
}

Module::Module(const fs::path& path) : path_(path), binary_(binary_path(path)) {
  std::error_code ec;
  if (!fs::exists(path_, ec)) fail(path_, "no such file or directory");
  if (!fs::is_regular_file(binary_, ec)) fail(path_, "bundle has no binary " + binary_.string());

  std::string error;
  handle_ = library::open(binary_, error);
  if (!handle_) fail(path_, "cannot load: " + error);

  // The destructor does not run for a constructor that throws, so the library has to be unloaded
  // here.
  try {
    void* const entry = library::symbol(handle_, library::kEntrySymbol);
    exit_ = library::symbol(handle_, library::kExitSymbol);
    const auto get_factory = library::as_function<GetPluginFactoryProc>(
        library::symbol(handle_, kGetPluginFactorySymbol));
    // Recorded before the first possible failure, because unload() reads has_entry_ to decide
    // whether to call the exit.
    has_entry_ = entry != nullptr;
    has_exit_ = exit_ != nullptr;
    if (!get_factory) fail(path_, std::string("no exported symbol ") + kGetPluginFactorySymbol);
    if (entry) {
      if (!library::call_entry(entry, handle_))
        fail(path_, std::string(library::kEntrySymbol) + " returned false");
      entered_ = true;
    }
    factory_ = ComPtr<IPluginFactory>::adopt(get_factory());
    if (!factory_) fail(path_, std::string(kGetPluginFactorySymbol) + " returned null");
    factory2_ = query<IPluginFactory2>(factory_.get());
    factory3_ = query<IPluginFactory3>(factory_.get());

    // Failure here is not fatal: the factory info just stays empty.
    PFactoryInfo info{};
    if (factory_->getFactoryInfo(&info) == kResultOk) {
      factory_info_.vendor = from_field(info.vendor, sizeof info.vendor);
      factory_info_.url = from_field(info.url, sizeof info.url);
      factory_info_.email = from_field(info.email, sizeof info.email);
      factory_info_.flags = info.flags;
    }
    read_classes();
  } catch (...) {
    unload();
    throw;
  }
}

Module::~Module() { unload(); }

void Module::unload() noexcept {
  // The interfaces go first because their code lives in the library: releasing them after the exit
  // call or the close would run code that is shut down or unmapped.
  factory3_.reset();
  factory2_.reset();
  factory_.reset();
  if (handle_) {
    // The exit pairs with a successful entry. A module without an entry still gets its exit, but
    // one whose entry returned false does not.
    if (exit_ && (entered_ || !has_entry_)) library::call_exit(exit_);
    library::close(handle_);
    handle_ = nullptr;
  }
}

void Module::read_classes() {
  const int32 count = factory_->countClasses();
  for (int32 i = 0; i < count; ++i) {
    PClassInfo basic{};
    // A skipped class shifts the ones after it: if index 1 of 3 fails, factory class 2 becomes
    // classes_[1].
    if (factory_->getClassInfo(i, &basic) != kResultOk) continue;
    ClassInfo c;
    std::memcpy(c.cid.bytes, basic.cid, sizeof basic.cid);
    c.cardinality = basic.cardinality;
    c.category = from_field(basic.category, sizeof basic.category);
    c.name = from_field(basic.name, sizeof basic.name);

    PClassInfo2 info2{};
    if (factory2_ && factory2_->getClassInfo2(i, &info2) == kResultOk) {
      c.has_info2 = true;
      c.class_flags = info2.classFlags;
      c.sub_categories = from_field(info2.subCategories, sizeof info2.subCategories);
      c.vendor = from_field(info2.vendor, sizeof info2.vendor);
      c.version = from_field(info2.version, sizeof info2.version);
      c.sdk_version = from_field(info2.sdkVersion, sizeof info2.sdkVersion);
    }
    PClassInfoW wide{};
    // Runs last so that its values replace those read above; the class id, cardinality and
    // category always come from the basic description.
    if (factory3_ && factory3_->getClassInfoUnicode(i, &wide) == kResultOk) {
      c.has_info_unicode = true;
      c.class_flags = wide.classFlags;
      c.sub_categories = from_field(wide.subCategories, sizeof wide.subCategories);
      c.name = to_utf8(wide.name, std::size(wide.name));
      c.vendor = to_utf8(wide.vendor, std::size(wide.vendor));
      c.version = to_utf8(wide.version, std::size(wide.version));
      c.sdk_version = to_utf8(wide.sdkVersion, std::size(wide.sdkVersion));
    }
    classes_.push_back(std::move(c));
  }
}

const ClassInfo* Module::find_class(std::string_view category) const {
  // The result points into classes_, which is filled only during construction, so it stays valid
  // as long as the Module.
  for (const ClassInfo& c : classes_)
    if (c.category == category) return &c;
  return nullptr;
}

void* Module::exported(const char* name) const { return library::symbol(handle_, name); }

bool Module::set_host_context(FUnknown* context) {
  return factory3_ && factory3_->setHostContext(context) == kResultOk;
}

}  // namespace Ovrin::hosting
