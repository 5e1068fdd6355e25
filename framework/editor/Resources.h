// Images a plug-in builds into its module, found by their resource id. The
// plug-in lists them once, in an .rc file (`<id> PNG "<path>"`), and adds it
// to its library with ovrin_add_png_resources (CMakeLists.txt here): Windows
// compiles the list into resources of type "PNG"; elsewhere the build reads
// the same lines and links the files in.
#pragma once

#include <span>

namespace OvrinPlug {

// [any-thread] The bytes of PNG resource `id`, empty when there is none. On
// Windows they are looked up in `module` (an HMODULE; null: the module holding
// this code); elsewhere the handle is not needed.
std::span<const unsigned char> png_resource(void* module, int id);

}  // namespace OvrinPlug
