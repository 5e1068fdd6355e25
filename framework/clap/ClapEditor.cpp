/*
 * Answers a CLAP host's gui calls and, outside Windows, drives the editor window from the host's
 * timers and file descriptors. The static tables reach the ClapEditor through its plug-in and
 * answer false or do nothing while there is none. Setting a parent opens the window at once;
 * hiding closes it, and showing opens it again in the remembered parent. On X11 the window
 * registers what it waits for through the RunLoop methods, and the lists kept there lead each host
 * callback back to the right client.
 */
#include "framework/clap/ClapEditor.h"

#include <algorithm>

#include "framework/clap/IPlugCLAP.h"
#include "framework/core/Guarded.h"

namespace OvrinPlug {

namespace {

// May be null, as gui, timer and descriptor calls can arrive while no editor exists; each caller
// tests for it.
ClapEditor* editor_of(const clap::Plugin* plugin) {
  IPlugCLAP* instance = IPlugCLAP::from(plugin);
  return instance != nullptr ? instance->editor_window() : nullptr;
}

// Fills two table entries, the size query and adjust_size. The latter passes a wished size in,
// which is simply overwritten with the real one.
bool fixed_size(const clap::Plugin* plugin, std::uint32_t* width, std::uint32_t* height) {
  const ClapEditor* editor = editor_of(plugin);
  if (editor == nullptr || width == nullptr || height == nullptr) return false;
  *width = editor->width();
  *height = editor->height();
  return true;
}

// The entries are matched to the members of clap::PluginGui by position, so their order must not
// change.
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
    [](const clap::Plugin*, double) { return false; },  // one size at every scale
    fixed_size,
    [](const clap::Plugin*) { return false; },
    [](const clap::Plugin* plugin, clap::GuiResizeHints* hints) {
      if (editor_of(plugin) == nullptr || hints == nullptr) return false;
      *hints = clap::GuiResizeHints{false, false, false, 0, 0};
      return true;
    },
    fixed_size,  // adjust_size: the one size there is
    [](const clap::Plugin* plugin, std::uint32_t width, std::uint32_t height) {
      const ClapEditor* editor = editor_of(plugin);
      // Only the present size is accepted: for an editor of 600 by 400, a request for 600 by 401
      // is refused.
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
  guarded(false, [&] {
    if (ClapEditor* editor = editor_of(plugin)) editor->on_timer(timer);
    // The value only satisfies guarded, which needs a result; the host gets none.
    return true;
  });
}};

// The event flags are ignored because watch_fd registers descriptors for reading only.
const clap::PluginPosixFdSupport kFds{[](const clap::Plugin* plugin, int fd, std::uint32_t) {
  guarded(false, [&] {
    if (ClapEditor* editor = editor_of(plugin)) editor->on_fd(fd);
    return true;
  });
}};

}  // namespace

ClapEditor::ClapEditor(IPlugCLAP& plugin, IGraphics& graphics)
    : plugin_(plugin), graphics_(graphics), window_(graphics, this) {}

// Closed here rather than left to the member's destructor: fds_ and timers_ are declared after
// window_ and so are destroyed before it, and a forget() during closing still needs them.
ClapEditor::~ClapEditor() { window_.close(); }

// Fails while no parent has been set; an open window counts as success.
bool ClapEditor::show() { return window_.is_open() || (parent_ != 0 && open()); }

// The window is really closed, but parent_ is kept so that show() can open it again.
bool ClapEditor::hide() {
  window_.close();
  return true;
}

#if defined(_WIN32)

// Windows: the window runs on the host's message loop and a timer of its own.

const char* ClapEditor::platform_api() { return clap::kWindowApiWin32; }

const void* ClapEditor::extension(std::string_view id) {
  return id == clap::kExtGui ? &kGui : nullptr;
}

bool ClapEditor::set_parent(const clap::Window* window) {
  if (window == nullptr || !supports(window->api) || window->win32 == nullptr || window_.is_open())
    return false;
  // Remembered before opening, so that a later show() can try again if this attempt fails.
  parent_ = reinterpret_cast<std::uintptr_t>(window->win32);
  return open();
}

bool ClapEditor::open() { return window_.open(parent_); }

// open() does not hand this object to the window as its run loop here, so these only complete the
// interfaces.
bool ClapEditor::host_loop_available() const { return true; }
bool ClapEditor::watch_fd(Client&, int) { return false; }
bool ClapEditor::start_timer(Client&, unsigned) { return false; }
void ClapEditor::forget(Client&) {}
void ClapEditor::on_timer(clap::Id) {}
void ClapEditor::on_fd(int) {}

#else

const char* ClapEditor::platform_api() { return clap::kWindowApiX11; }

const void* ClapEditor::extension(std::string_view id) {
  if (id == clap::kExtGui) return &kGui;
  if (id == clap::kExtTimerSupport) return &kTimers;
  if (id == clap::kExtPosixFdSupport) return &kFds;
  return nullptr;
}

bool ClapEditor::set_parent(const clap::Window* window) {
  if (window == nullptr || !supports(window->api) || window->x11 == 0 || window_.is_open())
    return false;
  parent_ = static_cast<std::uintptr_t>(window->x11);
  return open();
}

// The host loop is checked first, since without it the window would open but never be told of its
// events.
bool ClapEditor::open() { return host_loop_available() && window_.open(parent_, *this); }

// The function pointers are checked along with the tables, so the callers below can use them
// without further tests.
bool ClapEditor::host_loop_available() const {
  const auto& ext = plugin_.host_extensions();
  return ext.timers != nullptr && ext.timers->register_timer != nullptr &&
         ext.timers->unregister_timer != nullptr && ext.fds != nullptr &&
         ext.fds->register_fd != nullptr && ext.fds->unregister_fd != nullptr;
}

bool ClapEditor::watch_fd(Client& client, int fd) {
  if (!host_loop_available() ||
      !plugin_.host_extensions().fds->register_fd(plugin_.host(), fd, clap::kPosixFdRead))
    return false;
  // Recorded only once the host has accepted the descriptor, so each entry stands for a live
  // registration.
  fds_.push_back({&client, fd});
  return true;
}

bool ClapEditor::start_timer(Client& client, unsigned interval_ms) {
  // The host fills in the id, and on_timer later finds the client by it.
  clap::Id id = clap::kInvalidId;
  if (!host_loop_available() ||
      !plugin_.host_extensions().timers->register_timer(plugin_.host(), interval_ms, &id))
    return false;
  timers_.push_back({&client, id});
  return true;
}

// Unregisters with the host first, as the loops need the entries that are erased afterwards. The
// extension pointers need no test: an entry exists only if registering through them worked.
void ClapEditor::forget(Client& client) {
  const auto& ext = plugin_.host_extensions();
  for (const Fd& f : fds_)
    if (f.client == &client) ext.fds->unregister_fd(plugin_.host(), f.fd);
  for (const Timer& t : timers_)
    if (t.client == &client) ext.timers->unregister_timer(plugin_.host(), t.id);
  std::erase_if(fds_, [&](const Fd& f) { return f.client == &client; });
  std::erase_if(timers_, [&](const Timer& t) { return t.client == &client; });
}

void ClapEditor::on_timer(clap::Id timer) {
  for (const Timer& t : timers_)
    if (t.id == timer) {
      t.client->on_run_loop();
      // Returning at once matters: the client may call forget() from its callback, which changes
      // the list being walked. Unknown timers fall through and are ignored.
      return;
    }
}

void ClapEditor::on_fd(int fd) {
  for (const Fd& f : fds_)
    if (f.fd == fd) {
      f.client->on_run_loop();
      // Leaves at once for the same reason as on_timer.
      return;
    }
}

#endif

}  // namespace OvrinPlug
