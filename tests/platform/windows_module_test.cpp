// What only the Windows module has to get right: it stays mapped once loaded,
// and the host library loads it from a path that no ANSI code page can spell.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

namespace {

namespace fs = std::filesystem;
using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::Module;

TEST(WindowsModule, StaysMappedAfterTheHostFreesIt) {
  const fs::path binary = Module::binary_path(OVRIN_BUNDLE_DIR).lexically_normal().make_preferred();
  ASSERT_EQ(GetModuleHandleW(binary.c_str()), nullptr) << "loaded before the test";
  {
    Module module(OVRIN_BUNDLE_DIR);
    ASSERT_NE(module.find_class(), nullptr);
    HostedPlugin instance(module, module.find_class()->cid);
  }  // ExitDll, FreeLibrary
  // Its worker threads may outlive every instance; their code must stay.
  EXPECT_NE(GetModuleHandleW(binary.c_str()), nullptr);
}

TEST(WindowsModule, LoadsFromAUnicodePath) {
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"ovrin Прøbe ✓ 試験");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path bundle = folder / "OvrinColoredCompressor.vst3";
  fs::copy(OVRIN_BUNDLE_DIR, bundle, fs::copy_options::recursive);
  {
    Module module(bundle);
    ASSERT_NE(module.find_class(), nullptr);
    EXPECT_EQ(module.find_class()->name, "OvrinColoredCompressor");
    HostedPlugin instance(module, module.find_class()->cid);
    EXPECT_EQ(instance.parameters().size(), 12u);
  }
  std::error_code ignored;  // the pinned DLL cannot be deleted while this process lives
  fs::remove_all(folder, ignored);
}

}  // namespace
