// moduleinfo.json: the description of a VST 3 bundle that hosts read instead
// of loading the module, written from the factory's own answers so that the
// two cannot disagree.
#pragma once

#include <string>

#include "vst3/factory.h"

namespace OvrinPlug {

// The JSON text for the module `module_name`: the factory information and
// every class the factory lists, ids in the text form of this platform.
std::string describe_vst3_module(vst3::IPluginFactory& factory, const std::string& module_name);

}  // namespace OvrinPlug
