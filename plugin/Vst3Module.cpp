// The VST 3 module's entry points (nothing else is exported).
#include "framework/vst3/ModuleEntry.h"

OVRIN_DEFINE_VST3_ENTRY_POINTS()
