// A host that misbehaves the way real ones do, run as a child process by the
// tests, since what it does cannot be undone inside a test program:
//
//   careless_host leak-instance BUNDLE   unloads while an instance rebuilds its
//                                        curve table, then exits
//   careless_host leak-view BUNDLE       the same with the instance's editor
//                                        open ($DISPLAY), then has an X error of
//                                        its own handled after the unload
//   careless_host editor-cycles BUNDLE N loads, opens and closes the editor and
//                                        unloads, three spans of N times after
//                                        two warm-up cycles; prints the resident
//                                        memory (kB) before the spans and after
//                                        each
//
// Exit status 0 when every step answered as expected; a crash shows as a
// signal. The leak scenarios print "mapped" or "unmapped": whether the module
// stayed in the process after dlclose.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"
#include "hosting/plug_frame.h"

namespace {

using Ovrin::hosting::ComPtr;
using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::Module;
using Ovrin::hosting::PlugFrame;
using namespace std::chrono_literals;

constexpr vst3::ParamID kSlope = 4;
constexpr vst3::ParamID kColor = 6;

// What the host leaves behind on purpose; reachable from here, so that the
// leak checker of a sanitizer build does not count it (kept even where
// nothing reads them).
[[gnu::used]] HostedPlugin* g_left_instance = nullptr;
[[gnu::used]] vst3::IPlugView* g_left_view = nullptr;
[[gnu::used]] PlugFrame* g_left_frame = nullptr;
[[gnu::used]] Display* g_host_display = nullptr;

int g_host_x_errors = 0;
int count_host_x_error(Display*, XErrorEvent*) {
  ++g_host_x_errors;
  return 0;
}

long resident_kilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

Window host_window(Display* display) {
  const Window w =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1055, 155, 0, 0, 0x202020);
  XMapWindow(display, w);
  XSync(display, False);
  return w;
}

// An instance of the module's first class, processing, with curve changes
// that start a table rebuild on its worker.
HostedPlugin* rebuilding_instance(Module& module) {
  auto* plugin = new HostedPlugin(module, module.classes().at(0).cid);
  plugin->start({});
  plugin->input_changes().add(kSlope, 0, 0.9);
  plugin->input_changes().add(kColor, 0, 0.9);
  if (plugin->flush_parameters() != vst3::kResultOk) std::exit(10);
  return plugin;
}

// A view of `plugin` attached to a new window of `display`, its first frame drawn.
vst3::IPlugView* open_view(HostedPlugin& plugin, PlugFrame& frame, Window parent) {
  vst3::IPlugView* view = plugin.controller()->createView("editor");
  if (view == nullptr || view->setFrame(&frame) != vst3::kResultOk ||
      view->attached(reinterpret_cast<void*>(parent), vst3::kPlatformTypeX11EmbedWindowID) !=
          vst3::kResultTrue)
    std::exit(11);
  frame.run(0ms);
  return view;
}

// Whether the module's binary is still mapped after its last dlclose.
void report_mapping(const std::string& binary) {
  void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  std::printf("%s\n", handle != nullptr ? "mapped" : "unmapped");
  std::fflush(stdout);
  if (handle != nullptr) dlclose(handle);
}

int leak_instance(const char* bundle) {
  auto* module = new Module(bundle);
  const std::string binary = module->binary();
  g_left_instance = rebuilding_instance(*module);
  delete module;  // releases the factory, calls ModuleExit, dlclose
  report_mapping(binary);
  return 0;  // exit() runs every static destructor while the worker lives
}

int leak_view(const char* bundle) {
  g_host_display = XOpenDisplay(nullptr);
  if (g_host_display == nullptr) return 12;
  XSetErrorHandler(count_host_x_error);
  auto* module = new Module(bundle);
  const std::string binary = module->binary();
  g_left_instance = rebuilding_instance(*module);
  auto frame = Ovrin::hosting::make_host_object<PlugFrame>();
  g_left_frame = frame.get();
  g_left_frame->addRef();  // the one reference the host never gives back
  g_left_view = open_view(*g_left_instance, *g_left_frame, host_window(g_host_display));
  delete module;
  report_mapping(binary);
  // The view's error handler sits in front of ours while it is open: a failed
  // request of the host's (a window that does not exist) must still reach it.
  XDestroyWindow(g_host_display, static_cast<Window>(0x7ffffff0));
  XSync(g_host_display, False);
  if (g_host_x_errors != 1) return 13;
  return 0;  // the X connection stays open, as a host's does until the end
}

int editor_cycles(const char* bundle, int cycles) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 12;
  // Two cycles first: the first loads what stays loaded (the module, its
  // libraries, the font), and the allocator's thresholds settle by the second.
  constexpr int kWarmUp = 2;
  constexpr int kSpans = 3;
  for (int cycle = 0; cycle < kWarmUp + kSpans * cycles; ++cycle) {
    {
      Module module(bundle);
      HostedPlugin plugin(module, module.classes().at(0).cid);
      auto frame = Ovrin::hosting::make_host_object<PlugFrame>();
      const Window parent = host_window(display);
      auto view = ComPtr<vst3::IPlugView>::adopt(open_view(plugin, *frame, parent));
      if (view->removed() != vst3::kResultOk) return 14;
      view->setFrame(nullptr);
      view.reset();
      XDestroyWindow(display, parent);
      XSync(display, False);
    }
    const int done = cycle + 1 - kWarmUp;
    if (done >= 0 && done % cycles == 0) std::printf("%ld ", resident_kilobytes());
  }
  std::printf("\n");
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string scenario = argc > 2 ? argv[1] : "";
    if (scenario == "leak-instance") return leak_instance(argv[2]);
    if (scenario == "leak-view") return leak_view(argv[2]);
    if (scenario == "editor-cycles" && argc > 3) return editor_cycles(argv[2], std::atoi(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "careless_host: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: careless_host leak-instance|leak-view|editor-cycles BUNDLE [N]\n");
  return 2;
}
