// Every declaration of the CLAP binary interface in one include.
#pragma once

#include "clap/audio_ports.h"
#include "clap/base.h"
#include "clap/events.h"
#include "clap/gui.h"
#include "clap/host_services.h"
#include "clap/latency.h"
#include "clap/params.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/run_loop.h"
#include "clap/state.h"
