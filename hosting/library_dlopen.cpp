// Linux: modules are shared objects loaded with dlopen.
#include "hosting/library.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include "vst3/factory.h"

namespace Ovrin::hosting::library {

namespace fs = std::filesystem;

namespace {

// Uses the machine name the kernel reports, so an aarch64 system looks in Contents/aarch64-linux.
// A failed uname falls back to x86_64.
std::string machine_name() {
  utsname info{};
  if (uname(&info) != 0) return "x86_64";
  return info.machine;
}

}  // namespace

fs::path bundle_binary(const fs::path& bundle) {
  // stem() drops only the last extension: on x86_64, Gain.vst3 leads to
  // Contents/x86_64-linux/Gain.so.
  return bundle / "Contents" / (machine_name() + "-linux") / (bundle.stem().string() + ".so");
}

void* open(const fs::path& binary, std::string& error) {
  // No RTLD_DEEPBIND: it does not work together with the address sanitizer.
  void* handle = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which a std::string cannot be assigned from.
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown dlopen error";
  }
  return handle;
}

void* symbol(void* handle, const char* name) { return dlsym(handle, name); }

void close(void* handle) { dlclose(handle); }

const char* const kEntrySymbol = vst3::kModuleEntrySymbol;
const char* const kExitSymbol = vst3::kModuleExitSymbol;

bool call_entry(void* entry, void* handle) {
  // `entry` must not be null; Module's constructor checks it before calling.
  return as_function<vst3::ModuleEntryProc>(entry)(handle);
}

bool call_exit(void* exit) { return as_function<vst3::ModuleExitProc>(exit)(); }

}  // namespace Ovrin::hosting::library
