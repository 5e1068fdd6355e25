// Loading a module's binary: the one part of Module that differs by platform
// (dlopen on Linux, LoadLibraryW on Windows), with each platform's bundle
// layout and entry/exit pair. Private to the host library.
//
// Thread contract: Module's (the UI thread); these functions keep no state of
// their own.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

namespace Ovrin::hosting::library {

// The binary inside the bundle folder `bundle` (X.vst3):
// Contents/<machine>-linux/X.so on Linux, Contents/x86_64-win/X.vst3 on Windows.
std::filesystem::path bundle_binary(const std::filesystem::path& bundle);

// The loaded library, or null with `error` saying why.
void* open(const std::filesystem::path& binary, std::string& error);
// An exported function, null when there is none.
void* symbol(void* handle, const char* name);
void close(void* handle);

// The platform's module entry and exit: ModuleEntry(handle) / ModuleExit() on
// Linux, InitDll() / ExitDll() on Windows.
extern const char* const kEntrySymbol;
extern const char* const kExitSymbol;
bool call_entry(void* entry, void* handle);
bool call_exit(void* exit);

// An exported function's address as the function pointer type it has.
template <typename Fn>
Fn as_function(void* raw) {
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof raw);
  std::memcpy(&fn, &raw, sizeof fn);
  return fn;
}

}  // namespace Ovrin::hosting::library
