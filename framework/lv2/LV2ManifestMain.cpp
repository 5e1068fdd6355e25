// Writes an LV2 bundle's Turtle files at build time, from an instance of the
// plug-in it is linked with:  <program> OUTPUT_DIR BINARY_FILE_NAME
// Each file appears complete or not at all.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "framework/core/PluginEntry.h"
#include "framework/lv2/LV2Manifest.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR BINARY_FILE_NAME\n", argv[0]);
    return 2;
  }
  const std::unique_ptr<OvrinPlug::IPlug> plugin =
      OvrinPlug::create_plugin_instance(OvrinPlug::InstanceContext{});
  if (!plugin) {
    std::fprintf(stderr, "the plug-in could not be created\n");
    return 1;
  }
  const std::string dir = argv[1];
  const std::string binary = argv[2];
  const OvrinPlug::LV2BundleDescription d =
      OvrinPlug::describe_lv2_bundle(*plugin, OvrinPlug::plugin_identity(), binary);
  const std::string stem = binary.substr(0, binary.rfind('.'));
  if (!write_file(dir + "/manifest.ttl", d.manifest) ||
      !write_file(dir + "/" + stem + ".ttl", d.plugin) ||
      !write_file(dir + "/presets.ttl", d.presets)) {
    std::fprintf(stderr, "cannot write the description into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
