// The commands of ovrin-host; each takes the arguments after its name and
// returns the exit code (errors are thrown as ToolError).
#pragma once

#include <string>
#include <vector>

namespace ovrin_host {

int run_info(const std::vector<std::string>& args);
int run_render(const std::vector<std::string>& args);
int run_measure(const std::vector<std::string>& args);
int run_snapshot(const std::vector<std::string>& args);

// Text shared by the helps: where the default module comes from.
inline constexpr char kPluginDefault[] =
    "Without --plugin the module is the first OvrinColoredCompressor.vst3 that holds its\n"
    "module, in ~/.vst3, in PREFIX/lib/vst3 beside this program's PREFIX/bin, in\n"
    "/usr/local/lib/vst3 and /usr/lib/vst3, then in the build tree this program came from.\n"
    "A --plugin path ending in .clap is loaded as a CLAP module.\n";

}  // namespace ovrin_host
