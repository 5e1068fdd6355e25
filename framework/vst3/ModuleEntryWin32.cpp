// Windows: what DllMain does for the module.
#include <windows.h>

#include "framework/vst3/ModuleEntry.h"

namespace OvrinPlug {

void module_dll_main(void* instance, unsigned long reason) noexcept {
  if (reason != DLL_PROCESS_ATTACH) return;
  record_module_handle(instance);
  // Process-wide objects of ours (the worker pool, table caches) are never
  // destroyed and their threads may still run when a host calls FreeLibrary:
  // the DLL stays mapped until the process ends.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&module_dll_main), &pinned);
}

}  // namespace OvrinPlug
