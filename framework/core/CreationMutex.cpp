#include "framework/core/PluginEntry.h"

namespace OvrinPlug {

std::mutex& plugin_creation_mutex() {
  // A function-local static: safe to reach from other statics' initialisation,
  // and a mutex has nothing to tear down.
  static std::mutex mutex;
  return mutex;
}

}  // namespace OvrinPlug
