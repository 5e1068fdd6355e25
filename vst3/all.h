// Every declaration of the VST 3 binary interface in one include.
#pragma once

#include "vst3/base.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/factory.h"
#include "vst3/processor.h"
#include "vst3/stream.h"
#include "vst3/view.h"
