// The plug-in handed to every format's adapter; compiled once.
#include "framework/core/PluginEntry.h"
#include "plugin/OvrinColoredCompressor.h"
#include "plugin/Registration.h"

OVRIN_DEFINE_PLUGIN(Ovrin::OvrinColoredCompressor, Ovrin::registration())
