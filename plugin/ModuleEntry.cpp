// The module: the functions hosts look up, for whichever format this build of
// the plug-in is for (nothing else is exported).
#include "framework/PluginEntry.h"
#include "plugin/OvrinColoredCompressor.h"
#include "plugin/Registration.h"

OVRIN_DEFINE_PLUGIN_ENTRY_POINTS(Ovrin::OvrinColoredCompressor, Ovrin::registration())
