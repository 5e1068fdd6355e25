// snapshot: the plug-in's editor as a PNG picture, without a DAW. The editor
// opens in a window of ours on an X server (the one of $DISPLAY, or a private
// Xvfb when there is none), driven by our run loop; its pixels are read back.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli.h"
#include "commands.h"
#include "hosting/plug_frame.h"
#include "session.h"

namespace ovrin_host {
using namespace Ovrin::hosting;

namespace {

// Xvfb on a display it picks itself, for as long as the object lives.
class PrivateServer {
 public:
  // Starts the server and blocks until it reports its display number through a pipe. When the
  // pipe, the fork or the exec fails, the name stays empty, which is how the caller learns that
  // there is no server.
  PrivateServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // The write end keeps its number across exec, since pipe() sets no close-on-exec flag, so
      // the server can be told it as plain text.
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its number and a newline once it accepts connections: "99\n" becomes
    // ":99". The parent has closed its own write end first; otherwise a child that dies without
    // writing would never give end of file, and this read would hang.
    std::string number;
    char c = 0;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (!number.empty()) {
      name_.push_back(':');
      name_.append(number);
    }
  }
  // Waiting after the signal reaps the child, so no zombie stays behind.
  ~PrivateServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would signal and reap the same process a second time.
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  const std::string& name() const { return name_; }

 private:
  // Stays -1 when the pipe or the fork fails, so the destructor has nothing to stop.
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace

int run_snapshot(const std::vector<std::string>& arguments) {
  CommandSpec spec;
  spec.name = "snapshot";
  spec.synopsis = "[--plugin PATH] [--class NAME] OUTPUT.png";
  spec.summary =
      "Opens the plug-in's editor in a window of its own, as a DAW does, and writes what the\n"
      "window shows as a PNG file. Uses the X server of $DISPLAY, or starts a private Xvfb\n"
      "when there is none.";
  spec.options = plugin_options();
  spec.epilogue = kPluginDefault;
  spec.min_positional = 1;
  spec.max_positional = 1;
  const auto args = parse_command(spec, arguments);
  if (!args) return kExitOk;
  const std::string output = args->positional().at(0);

  Session session(locate_plugin(args->get("plugin")), args->get("class"));
  auto instance = session.instantiate();
  // Null for an instance of any other kind, which has no edit controller to ask for a view.
  auto* plugin = dynamic_cast<Ovrin::hosting::HostedPlugin*>(instance.get());
  if (plugin == nullptr) fail(kExitUsage, "snapshot takes a VST 3 bundle");
  if (plugin->controller() == nullptr) fail(kExitPlugin, "the plug-in has no edit controller");
  auto view = ComPtr<vst3::IPlugView>::adopt(plugin->controller()->createView("editor"));
  if (!view) fail(kExitPlugin, "the plug-in has no editor");
  if (view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultTrue)
    fail(kExitPlugin, "the plug-in's editor does not embed in X11 windows");
  // Both sides must be positive before the casts to unsigned below: -1 would turn into 4294967295,
  // and X refuses a window of zero width or height.
  vst3::ViewRect size{};
  if (view->getSize(&size) != vst3::kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
    fail(kExitPlugin, "the plug-in's editor has no size");

  // Declared at function scope so that the private server outlives every use of the display below,
  // and is also stopped when fail() throws.
  std::unique_ptr<PrivateServer> server;
  const char* display_name = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset.
  if (display_name == nullptr || *display_name == '\0') {
    server = std::make_unique<PrivateServer>();
    if (server->name().empty())
      fail(kExitUsage, "no X display: set DISPLAY or install Xvfb (Debian: xvfb)");
    ::setenv("DISPLAY", server->name().c_str(), 1);  // for the plug-in's own connection
  }
  // A null name makes Xlib read DISPLAY, so this reaches the user's server or the private one
  // alike.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) fail(kExitUsage, "cannot open the X display");
  const auto width = static_cast<unsigned>(size.getWidth());
  const auto height = static_cast<unsigned>(size.getHeight());
  const Window host =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
  XMapWindow(display, host);
  // Xlib buffers requests. The plug-in may embed through a connection of its own, on which the
  // window id is valid only after the server has handled ours.
  XSync(display, False);

  auto frame = make_host_object<PlugFrame>();
  view->setFrame(frame.get());
  const bool attached = view->attached(reinterpret_cast<void*>(host),
                                       vst3::kPlatformTypeX11EmbedWindowID) == vst3::kResultTrue;
  // Gives the editor 400 ms of run loop to draw itself before the pixels are read.
  if (attached) frame->run(std::chrono::milliseconds(400));
  XSync(display, False);
  XImage* image =
      attached ? XGetImage(display, host, 0, 0, width, height, AllPlanes, ZPixmap) : nullptr;

  bool written = false;
  if (image != nullptr) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
    // Cairo requires a flush before direct access to the pixels and mark_dirty after it, so that
    // it sees what was written.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // In bytes, and possibly more than 4 * width, so each row's address is computed from it.
    const int stride = cairo_image_surface_get_stride(surface);
    for (unsigned y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<int>(y) * stride);
      for (unsigned x = 0; x < width; ++x)
        row[x] =
            static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y))) &
            0xFFFFFFu;
    }
    cairo_surface_mark_dirty(surface);
    written = cairo_surface_write_to_png(surface, output.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    XDestroyImage(image);
  }
  // Teardown goes from the inside out: the view leaves the window and drops the frame before it is
  // released, and only then do the window and the connection go. Failures are reported after this,
  // so they take the same path.
  if (attached) view->removed();
  view->setFrame(nullptr);
  view.reset();
  XDestroyWindow(display, host);
  XCloseDisplay(display);
  // Tested first, because an editor that did not attach also leaves `written` false.
  if (!attached) fail(kExitPlugin, "the plug-in's editor did not open in the window");
  if (!written) fail(kExitFile, "cannot write " + in_quotes(output));
  std::printf("%s: the editor, %u x %u\n", output.c_str(), width, height);
  return kExitOk;
}

}  // namespace ovrin_host
