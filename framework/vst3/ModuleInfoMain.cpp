// Writes a VST 3 bundle's moduleinfo.json at build time, from the factory of
// the plug-in it is linked with:  <program> OUTPUT_FILE MODULE_NAME
// The file appears complete or not at all.
#include <cstdio>
#include <fstream>
#include <string>

#include "framework/vst3/ModuleEntry.h"
#include "framework/vst3/ModuleInfo.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE MODULE_NAME\n", argv[0]);
    return 2;
  }
  vst3::IPluginFactory* factory = OvrinPlug::module_get_plugin_factory();
  if (factory == nullptr) {
    std::fprintf(stderr, "the plug-in's factory could not be made\n");
    return 1;
  }
  const std::string text = OvrinPlug::describe_vst3_module(*factory, argv[2]);
  factory->release();
  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  // Windows' rename does not replace an existing file.
  std::remove(path.c_str());
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
