// CLAP modules that fail the way the loader must report, one per variant:
// FAKE_CLAP_INIT_FALSE (init refuses; a deinit afterwards aborts), FAKE_CLAP_OLD
// (an entry of a development version), FAKE_CLAP_NO_FACTORY (no plug-in
// factory), FAKE_CLAP_TWO (two plug-ins, one an instrument without the
// effect feature).
#include <cstdlib>
#include <cstring>

#include "clap/plugin.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

bool initialised = false;

bool CLAP_CALL init(const char*) {
#if defined(FAKE_CLAP_INIT_FALSE)
  return false;
#else
  initialised = true;
  return true;
#endif
}

void CLAP_CALL deinit() {
  if (!initialised) std::abort();  // deinit without a successful init
  initialised = false;
}

const char* const kEffectFeatures[] = {clap::kFeatureAudioEffect, nullptr};
const char* const kInstrumentFeatures[] = {"instrument", nullptr};
const clap::PluginDescriptor kDescriptors[] = {
    {clap::kVersion, "fake.instrument", "Fake Instrument", "Fake", "", "", "", "1", "",
     kInstrumentFeatures},
    {clap::kVersion, "fake.effect", "Fake Effect", "Fake", "", "", "", "1", "", kEffectFeatures},
};

const clap::PluginFactory kFactory{
    [](const clap::PluginFactory*) -> std::uint32_t { return 2; },
    [](const clap::PluginFactory*, std::uint32_t index) -> const clap::PluginDescriptor* {
      return index < 2 ? &kDescriptors[index] : nullptr;
    },
    [](const clap::PluginFactory*, const clap::Host*, const char*) -> const clap::Plugin* {
      return nullptr;
    },
};

#if defined(FAKE_CLAP_NO_FACTORY)
constexpr bool kHasFactory = false;
#else
constexpr bool kHasFactory = true;
#endif

const void* CLAP_CALL get_factory(const char* id) {
  return kHasFactory && clap::id_equal(id, clap::kPluginFactoryId) ? &kFactory : nullptr;
}

}  // namespace

extern "C" {
FAKE_EXPORT extern const clap::PluginEntry clap_entry;
const clap::PluginEntry clap_entry = {
#if defined(FAKE_CLAP_OLD)
    {0, 9, 0},
#else
    clap::kVersion,
#endif
    init,
    deinit,
    get_factory};
}
