// The module: the functions a host looks up (nothing else is exported) and the
// two hooks through which the framework's factory makes our class.
#include "framework/ModuleEntry.h"
#include "plugin/OvrinColoredCompressor.h"
#include "plugin/Registration.h"

namespace OvrinPlug {
IPlugVST3* create_plugin_instance(const InstanceContext& context) {
  return new Ovrin::OvrinColoredCompressor(context);
}

ModuleRegistration plugin_registration() { return Ovrin::module_registration(); }
}  // namespace OvrinPlug

OVRIN_DEFINE_MODULE_ENTRY_POINTS()
