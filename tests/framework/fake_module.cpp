// A complete plug-in module around the fake plug-in, built the way a real one
// is: one entry-point file, the framework linked in statically.
#include "FakePlugin.h"
#include "framework/vst3/ModuleEntry.h"

namespace OvrinPlug {

IPlugVST3* create_vst3_instance(const InstanceContext& context) {
  return new fake::FakePlugin(fake::make_config(), context);
}

ModuleRegistration plugin_registration() {
  ModuleRegistration data;
  data.factory.vendor = "Tests";
  data.plugin_class.cid =
      make_class_id({1, 2, 3, 4, 5, 6, 7, 8}, four_char_code("Test"), four_char_code("FkGn"));
  data.plugin_class.name = "FakeGain";
  data.plugin_class.sub_categories = "Fx";
  data.plugin_class.version = "1.0.0";
  data.plugin_class.sdk_version = "VST 3.6.0";
  return data;
}

}  // namespace OvrinPlug

OVRIN_DEFINE_MODULE_ENTRY_POINTS()
