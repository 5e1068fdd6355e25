// A private X server for window tests: Xvfb on a display it picks itself
// (-displayfd), started and stopped by the test program. DISPLAY is pointed at
// it, for the plug-in's own connection and for xdotool.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace OvrinTest {

// The path of a program found in PATH, empty when there is none.
inline std::string find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string candidate = list.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

class XServer {
 public:
  XServer() {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) return;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      const std::string fd = std::to_string(pipe_fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x480x24",
              "-nolisten", "tcp", "-ac", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe_fds[0]);
    if (pid_ <= 0 || number.empty()) return;
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
    display_ = XOpenDisplay(name_.c_str());
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

  // A top-level window of the host at (x, y), mapped and on screen.
  Window host_window(int x, int y, unsigned width, unsigned height) const {
    const Window root = DefaultRootWindow(display_);
    const Window w = XCreateSimpleWindow(display_, root, x, y, width, height, 0, 0, 0x202020);
    XSelectInput(display_, w, StructureNotifyMask);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }
  std::vector<Window> children(Window w) const {
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    XSync(display_, False);
    if (XQueryTree(display_, w, &root, &parent, &list, &count) != 0) {
      out.assign(list, list + count);
      if (list != nullptr) XFree(list);
    }
    return out;
  }
  bool viewable(Window w) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, w, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }
  // The window's pixels as 0x00RRGGBB words, row after row.
  std::vector<std::uint32_t> grab(Window w, int width, int height) const {
    XSync(display_, False);
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> out;
    if (image == nullptr) return out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return out;
  }
  // Runs xdotool with these arguments against this display; true on success.
  bool xdotool(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + name_ + " xdotool " + arguments;
    return std::system(command.c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// A suite whose tests share one private X server, started before its first
// test and stopped after its last; every test is skipped where there is no
// Xvfb. A fixture's own SetUp calls this one first and returns when skipped.
class XServerSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "no Xvfb on this machine";
  }

  // One suite runs at a time, so the suites of a program take turns with it.
  static inline XServer* server_ = nullptr;
};

}  // namespace OvrinTest
