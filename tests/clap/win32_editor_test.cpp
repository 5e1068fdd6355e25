// The CLAP module on Windows: loaded from a Unicode path and kept mapped after
// the host frees it; its editor in a real window, a fixed child of the host's
// window run by this thread's message loop (no timer or descriptor support is
// needed there), closed by hide and destroy, refused for bad parents.
#include <windows.h>

#include <filesystem>

#include "ClapFixture.h"
#include "hosting/plug_frame_win32.h"
#include "plugin/CompressorEditor.h"

using namespace OvrinTest;
using namespace std::chrono_literals;
using Ovrin::hosting::ClapHostOptions;
using Ovrin::hosting::HostWindow;

namespace {

HWND child_of(const HostWindow& host) {
  return GetWindow(static_cast<HWND>(host.handle()), GW_CHILD);
}

clap::Window win32(void* handle) {
  clap::Window w{};
  w.api = clap::kWindowApiWin32;
  w.win32 = handle;
  return w;
}

TEST(ClapWin32Module, LoadsFromAUnicodePathAndStaysMappedAfterTheHostFreesIt) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"ovrin clap Прøbe ✓");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path copy =
      (folder / "OvrinColoredCompressor.clap").lexically_normal().make_preferred();
  fs::copy_file(OVRIN_CLAP_MODULE, copy);
  ASSERT_EQ(GetModuleHandleW(copy.c_str()), nullptr);
  {
    Ovrin::hosting::ClapModule module(copy);
    ASSERT_EQ(module.plugins().size(), 1u);
    Ovrin::hosting::ClapInstance instance(module, module.plugins()[0].id);
    EXPECT_EQ(instance.parameters().size(), 11u);
  }  // deinit, FreeLibrary
  // Its worker threads may outlive every instance; their code must stay.
  EXPECT_NE(GetModuleHandleW(copy.c_str()), nullptr);
}

TEST(ClapWin32Editor, AFixedChildThatHideAndDestroyClose) {
  ClapHostOptions bare;  // a host without timers: Windows needs none
  bare.offer_extensions = false;
  auto p = make_clap_instance(bare);
  const auto* gui = p->extension<clap::PluginGui>(clap::kExtGui);
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->is_api_supported(p->plugin(), clap::kWindowApiWin32, false));
  EXPECT_FALSE(gui->is_api_supported(p->plugin(), clap::kWindowApiX11, false));
  ASSERT_TRUE(gui->create(p->plugin(), clap::kWindowApiWin32, false));
  std::uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(p->plugin(), &width, &height));
  EXPECT_EQ(width, static_cast<std::uint32_t>(Ovrin::kEditorWidth));
  EXPECT_EQ(height, static_cast<std::uint32_t>(Ovrin::kEditorHeight));

  HWND gone = nullptr;
  {
    HostWindow host(10, 10);
    gone = static_cast<HWND>(host.handle());
  }
  HostWindow host(static_cast<int>(width), static_cast<int>(height));
  for (void* parent :
       {static_cast<void*>(gone), reinterpret_cast<void*>(0x5a5a0), static_cast<void*>(nullptr)}) {
    const clap::Window bad = win32(parent);
    EXPECT_FALSE(gui->set_parent(p->plugin(), &bad)) << parent;
  }
  clap::Window wrong_api = win32(host.handle());
  wrong_api.api = clap::kWindowApiX11;
  EXPECT_FALSE(gui->set_parent(p->plugin(), &wrong_api));
  EXPECT_EQ(child_of(host), nullptr);

  const clap::Window parent = win32(host.handle());
  ASSERT_TRUE(gui->set_parent(p->plugin(), &parent));
  ASSERT_TRUE(gui->show(p->plugin()));
  auto frame = Ovrin::hosting::make_host_object<Ovrin::hosting::PlugFrame>();
  frame->run(200ms);
  HWND editor = child_of(host);
  ASSERT_NE(editor, nullptr);
  RECT client{};
  GetClientRect(editor, &client);
  EXPECT_EQ(client.right, static_cast<LONG>(width));
  EXPECT_EQ(client.bottom, static_cast<LONG>(height));

  ASSERT_TRUE(gui->hide(p->plugin()));
  EXPECT_EQ(child_of(host), nullptr);
  ASSERT_TRUE(gui->show(p->plugin()));
  EXPECT_NE(child_of(host), nullptr);
  gui->destroy(p->plugin());
  EXPECT_EQ(child_of(host), nullptr);
}

}  // namespace
