// Windows: modules are DLLs loaded with LoadLibraryW from their UTF-16 path.
#include "hosting/library.h"

#include <windows.h>

#include "vst3/factory.h"

namespace Ovrin::hosting::library {

namespace fs = std::filesystem;

namespace {

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out;
  if (length > 0) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr,
                        nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
      out.pop_back();
  }
  if (text != nullptr) LocalFree(text);
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace

fs::path bundle_binary(const fs::path& bundle) {
  // The DLL keeps the bundle's whole file name, extension included.
  return bundle / "Contents" / "x86_64-win" / bundle.filename();
}

void* open(const fs::path& binary, std::string& error) {
  // Backslashes only, and no trailing separator: the loader refuses both.
  const fs::path native = binary.lexically_normal().make_preferred();
  // No error dialog for a DLL that fails to load, on this thread only; the
  // caller reports the failure.
  DWORD previous = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  HMODULE handle = LoadLibraryW(native.c_str());
  const DWORD code = GetLastError();
  SetThreadErrorMode(previous, nullptr);
  if (handle == nullptr) error = system_message(code);
  return reinterpret_cast<void*>(handle);
}

void* symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

const char* const kEntrySymbol = vst3::kInitDllSymbol;
const char* const kExitSymbol = vst3::kExitDllSymbol;

// InitDll takes no argument: the DLL knows its own handle from DllMain.
bool call_entry(void* entry, void*) { return as_function<vst3::InitDllProc>(entry)(); }

bool call_exit(void* exit) { return as_function<vst3::ExitDllProc>(exit)(); }

}  // namespace Ovrin::hosting::library
