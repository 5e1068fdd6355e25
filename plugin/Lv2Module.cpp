// The LV2 module's entry points (nothing else is exported).
#include "framework/lv2/LV2Entry.h"

OVRIN_DEFINE_LV2_ENTRY_POINTS()
