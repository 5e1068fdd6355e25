// The stereo plug-in handed to every format's adapter; compiled once.
#include "framework/core/PluginEntry.h"
#include "plugin/OvrinColoredCompressorStereo.h"
#include "plugin/Registration.h"

OVRIN_DEFINE_PLUGIN(Ovrin::OvrinColoredCompressorStereo, Ovrin::stereo_registration())
