// The CLAP module's entry (nothing else is exported).
#include "framework/clap/ClapEntry.h"

OVRIN_DEFINE_CLAP_ENTRY_POINTS()
