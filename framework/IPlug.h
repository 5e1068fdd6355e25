// The plug-in base a plug-in class derives from: the format is chosen when the
// plug-in is compiled, not by the plug-in. A plug-in's sources are built once
// per format target; the LV2 target defines OVRIN_PLUG_FORMAT_LV2, every other
// build gets the VST 3 layer. Both offer the same IPlugBase services.
#pragma once

#if defined(OVRIN_PLUG_FORMAT_CLAP)
#include "framework/clap/IPlugCLAP.h"
namespace OvrinPlug {
using IPlug = IPlugCLAP;
}
#elif defined(OVRIN_PLUG_FORMAT_LV2)
#include "framework/IPlugLV2.h"
namespace OvrinPlug {
using IPlug = IPlugLV2;
}
#else
#include "framework/IPlugVST3.h"
namespace OvrinPlug {
using IPlug = IPlugVST3;
}
#endif
