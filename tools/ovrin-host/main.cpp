// ovrin-host: a command-line VST 3 host that loads a module through the binary
// interface as a DAW does, to inspect it, render audio files through it and
// measure what it does to levels.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "support/Version.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRIN_HOST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OVRIN_HOST_ASAN)
// Fontconfig, which cairo asks for the font of the pictures' labels, keeps a few
// allocations for the life of the process and never frees them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {
constexpr char kHelp[] =
    "usage: ovrin-host COMMAND [options]\n"
    "\n"
    "A VST 3 host for the command line: loads an effect module through its binary\n"
    "interface, as a DAW does, and runs audio files through it.\n"
    "\n"
    "commands:\n"
    "  info      the module's classes, buses, parameters and presets\n"
    "  render    an audio file through the plug-in into another file\n"
    "  measure   the static curve, or the gain reduction over time of a rendered file\n"
    "  snapshot  the plug-in's editor as a PNG picture\n"
    "\n"
    "'ovrin-host COMMAND --help' describes a command and its options;\n"
    "'ovrin-host --version' prints the version.\n"
    "\n"
    "exit codes: 0 done, 1 a file could not be read or written, 2 the command line asks\n"
    "for something that does not exist or fit, 3 the plug-in does not load or refuses.\n";
}  // namespace

int main(int argc, char** argv) {
  using namespace ovrin_host;
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (command == "--version" || command == "version") {
    std::printf("ovrin-host %s\n", OVRIN_VERSION);
    return kExitOk;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "info") return run_info(args);
    if (command == "render") return run_render(args);
    if (command == "measure") return run_measure(args);
    if (command == "snapshot") return run_snapshot(args);
    std::fprintf(stderr,
                 "ovrin-host: unknown command '%s'; the commands are info, render, "
                 "measure and snapshot (see 'ovrin-host --help')\n",
                 command.c_str());
    return kExitUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "ovrin-host: %s\n", e.what());
    return e.code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovrin-host: %s\n", e.what());
    return kExitPlugin;
  }
}
