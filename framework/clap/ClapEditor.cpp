#include "framework/clap/ClapEditor.h"

#include <vector>

#include "framework/clap/IPlugCLAP.h"
#include "vst3/com_object.h"

namespace OvrinPlug {

namespace {

ClapEditor* editor_of(const clap::Plugin* plugin) {
  IPlugCLAP* instance = IPlugCLAP::from(plugin);
  return instance != nullptr ? instance->editor_window() : nullptr;
}

template <typename Value, typename Body>
Value guarded(Value on_error, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return on_error;
  }
}

const clap::PluginGui kGui{
    [](const clap::Plugin*, const char* api, bool floating) {
      return !floating && ClapEditor::supports(api);
    },
    [](const clap::Plugin*, const char** api, bool* floating) {
      if (api == nullptr || floating == nullptr) return false;
      *api = ClapEditor::platform_api();
      *floating = false;
      return true;
    },
    [](const clap::Plugin* plugin, const char* api, bool floating) {
      return guarded(false, [&] {
        IPlugCLAP* instance = IPlugCLAP::from(plugin);
        return instance != nullptr && instance->create_editor_window(api, floating);
      });
    },
    [](const clap::Plugin* plugin) {
      if (IPlugCLAP* instance = IPlugCLAP::from(plugin)) instance->destroy_editor_window();
    },
    [](const clap::Plugin*, double) { return false; },  // the editor has one size
    [](const clap::Plugin* plugin, std::uint32_t* width, std::uint32_t* height) {
      const ClapEditor* editor = editor_of(plugin);
      if (editor == nullptr || width == nullptr || height == nullptr) return false;
      *width = editor->width();
      *height = editor->height();
      return true;
    },
    [](const clap::Plugin*) { return false; },
    [](const clap::Plugin* plugin, clap::GuiResizeHints* hints) {
      if (editor_of(plugin) == nullptr || hints == nullptr) return false;
      *hints = clap::GuiResizeHints{false, false, false, 0, 0};
      return true;
    },
    [](const clap::Plugin* plugin, std::uint32_t* width, std::uint32_t* height) {
      const ClapEditor* editor = editor_of(plugin);
      if (editor == nullptr || width == nullptr || height == nullptr) return false;
      *width = editor->width();
      *height = editor->height();
      return true;
    },
    [](const clap::Plugin* plugin, std::uint32_t width, std::uint32_t height) {
      const ClapEditor* editor = editor_of(plugin);
      return editor != nullptr && width == editor->width() && height == editor->height();
    },
    [](const clap::Plugin* plugin, const clap::Window* window) {
      return guarded(false, [&] {
        ClapEditor* editor = editor_of(plugin);
        return editor != nullptr && editor->set_parent(window);
      });
    },
    [](const clap::Plugin*, const clap::Window*) { return false; },  // never floating
    [](const clap::Plugin*, const char*) {},
    [](const clap::Plugin* plugin) {
      return guarded(false, [&] {
        ClapEditor* editor = editor_of(plugin);
        return editor != nullptr && editor->show();
      });
    },
    [](const clap::Plugin* plugin) {
      ClapEditor* editor = editor_of(plugin);
      return editor != nullptr && editor->hide();
    },
};

const clap::PluginTimerSupport kTimers{[](const clap::Plugin* plugin, clap::Id timer) {
  if (ClapEditor* editor = editor_of(plugin)) editor->on_timer(timer);
}};

const clap::PluginPosixFdSupport kFds{[](const clap::Plugin* plugin, int fd, std::uint32_t flags) {
  if (ClapEditor* editor = editor_of(plugin)) editor->on_fd(fd, flags);
}};

}  // namespace

#if defined(_WIN32)

// Windows: the window runs on the host's message loop and its own timer.
class ClapRunLoop {};

const char* ClapEditor::platform_api() { return clap::kWindowApiWin32; }

const void* ClapEditor::extension(std::string_view id) {
  return id == clap::kExtGui ? &kGui : nullptr;
}

ClapEditor::ClapEditor(IPlugCLAP&, IGraphics& graphics)
    : graphics_(graphics), window_(graphics, this) {}

ClapEditor::~ClapEditor() { window_.close(); }

bool ClapEditor::open() { return window_.open(parent_); }

bool ClapEditor::set_parent(const clap::Window* window) {
  if (window == nullptr || !supports(window->api) || window->win32 == nullptr || window_.is_open())
    return false;
  parent_ = reinterpret_cast<std::uintptr_t>(window->win32);
  return open();
}

void ClapEditor::on_timer(clap::Id) {}
void ClapEditor::on_fd(int, std::uint32_t) {}

#else

// Linux: the window registers a descriptor and a timer with a run loop; here
// the loop is the host's, reached through its timer-support and
// posix-fd-support. Each registration is forwarded, and the host's calls come
// back through on_timer / on_fd.
class ClapRunLoop final : public vst3::ComObject<vst3::linux_::IRunLoop> {
 public:
  explicit ClapRunLoop(const IPlugCLAP& plugin) : plugin_(plugin) {}

  bool available() const {
    const auto& ext = plugin_.host_extensions();
    return ext.timers != nullptr && ext.timers->register_timer != nullptr &&
           ext.timers->unregister_timer != nullptr && ext.fds != nullptr &&
           ext.fds->register_fd != nullptr && ext.fds->unregister_fd != nullptr;
  }

  vst3::tresult VST3_CALL registerEventHandler(vst3::linux_::IEventHandler* handler,
                                               vst3::linux_::FileDescriptor fd) noexcept override {
    if (handler == nullptr || !available()) return vst3::kResultFalse;
    if (!plugin_.host_extensions().fds->register_fd(plugin_.host(), fd, clap::kPosixFdRead))
      return vst3::kResultFalse;
    handler->addRef();
    fds_.push_back({handler, fd});
    return vst3::kResultTrue;
  }
  vst3::tresult VST3_CALL
  unregisterEventHandler(vst3::linux_::IEventHandler* handler) noexcept override {
    for (auto it = fds_.begin(); it != fds_.end();) {
      if (it->handler != handler) {
        ++it;
        continue;
      }
      plugin_.host_extensions().fds->unregister_fd(plugin_.host(), it->fd);
      it->handler->release();
      it = fds_.erase(it);
    }
    return vst3::kResultTrue;
  }
  vst3::tresult VST3_CALL registerTimer(vst3::linux_::ITimerHandler* handler,
                                        vst3::linux_::TimerInterval ms) noexcept override {
    if (handler == nullptr || !available()) return vst3::kResultFalse;
    clap::Id id = clap::kInvalidId;
    const auto period = static_cast<std::uint32_t>(std::min<vst3::uint64>(ms, 1000));
    if (!plugin_.host_extensions().timers->register_timer(plugin_.host(), period, &id))
      return vst3::kResultFalse;
    handler->addRef();
    timers_.push_back({handler, id});
    return vst3::kResultTrue;
  }
  vst3::tresult VST3_CALL unregisterTimer(vst3::linux_::ITimerHandler* handler) noexcept override {
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->handler != handler) {
        ++it;
        continue;
      }
      plugin_.host_extensions().timers->unregister_timer(plugin_.host(), it->id);
      it->handler->release();
      it = timers_.erase(it);
    }
    return vst3::kResultTrue;
  }

  void on_timer(clap::Id id) {
    for (const Timer& t : timers_)
      if (t.id == id) t.handler->onTimer();
  }
  void on_fd(int fd) {
    for (const Fd& f : fds_)
      if (f.fd == fd) f.handler->onFDIsSet(fd);
  }

 private:
  ~ClapRunLoop() override = default;

  struct Fd {
    vst3::linux_::IEventHandler* handler;
    int fd;
  };
  struct Timer {
    vst3::linux_::ITimerHandler* handler;
    clap::Id id;
  };
  const IPlugCLAP& plugin_;
  std::vector<Fd> fds_;
  std::vector<Timer> timers_;
};

const char* ClapEditor::platform_api() { return clap::kWindowApiX11; }

const void* ClapEditor::extension(std::string_view id) {
  if (id == clap::kExtGui) return &kGui;
  if (id == clap::kExtTimerSupport) return &kTimers;
  if (id == clap::kExtPosixFdSupport) return &kFds;
  return nullptr;
}

ClapEditor::ClapEditor(IPlugCLAP& plugin, IGraphics& graphics)
    : graphics_(graphics), window_(graphics, this), run_loop_(new ClapRunLoop(plugin)) {}

ClapEditor::~ClapEditor() {
  window_.close();
  run_loop_->release();
}

bool ClapEditor::open() { return run_loop_->available() && window_.open(parent_, run_loop_); }

bool ClapEditor::set_parent(const clap::Window* window) {
  if (window == nullptr || !supports(window->api) || window->x11 == 0 || window_.is_open())
    return false;
  parent_ = static_cast<std::uintptr_t>(window->x11);
  return open();
}

void ClapEditor::on_timer(clap::Id timer) { run_loop_->on_timer(timer); }

void ClapEditor::on_fd(int fd, std::uint32_t) { run_loop_->on_fd(fd); }

#endif

std::uint32_t ClapEditor::width() const { return static_cast<std::uint32_t>(graphics_.width()); }

std::uint32_t ClapEditor::height() const { return static_cast<std::uint32_t>(graphics_.height()); }

bool ClapEditor::show() { return window_.is_open() || (parent_ != 0 && open()); }

bool ClapEditor::hide() {
  window_.close();
  return true;
}

}  // namespace OvrinPlug
