/*
 * Finds data linked into a module as Windows resources and returns a view of the mapped bytes,
 * without copying. png_resource turns a number into a resource name for module_resource, which
 * falls back to own_module when given no handle. Failures come back as an empty span.
 */
#include "framework/editor/Win32Resource.h"

#include <windows.h>

#include "framework/editor/Resources.h"

namespace OvrinPlug {

void* own_module() noexcept {
  HMODULE module = nullptr;
  // This function's own address identifies the module containing it, even inside a host process.
  // The reference count is untouched, so no FreeLibrary is owed.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&own_module), &module))
    return nullptr;
  return module;
}

std::span<const unsigned char> module_resource(void* module, const wchar_t* name,
                                               const wchar_t* type) noexcept {
  auto* handle = static_cast<HMODULE>(module != nullptr ? module : own_module());
  if (handle == nullptr) return {};
  HRSRC found = FindResourceW(handle, name, type);
  if (found == nullptr) return {};
  // Resources are mapped with the module: nothing to free.
  HGLOBAL loaded = LoadResource(handle, found);
  const DWORD size = SizeofResource(handle, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return {};
  return {static_cast<const unsigned char*>(bytes), size};
}

std::span<const unsigned char> png_resource(void* module, int id) {
  // Resource ids are 16-bit: MAKEINTRESOURCEW would cut 65537 down to 1 and find a different
  // image.
  if (id <= 0 || id > 0xFFFF) return {};
  return module_resource(module, MAKEINTRESOURCEW(id), L"PNG");
}

}  // namespace OvrinPlug
