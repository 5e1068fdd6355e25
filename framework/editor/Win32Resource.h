// Resources of a Windows module, where the editor's PNG images travel.
#pragma once

#include <span>

namespace OvrinPlug {

// [any-thread] The module (HMODULE) this code is linked into: the DLL in a
// host, the program itself in tests that link the editor statically.
void* own_module() noexcept;
// [any-thread] The bytes of resource `name` of `type` in `module` (null: the
// own module), empty when it has none. The bytes live as long as the module.
std::span<const unsigned char> module_resource(void* module, const wchar_t* name,
                                               const wchar_t* type) noexcept;

}  // namespace OvrinPlug
