// What only the Windows module has to get right: it stays mapped once loaded,
// the host library loads it from a path that no ANSI code page can spell, and
// the version resource Explorer shows says what the factory says.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"
#include "support/Version.h"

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

std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);  // ASCII values only
  return out;
}

TEST(WindowsModule, VersionResourceAgreesWithTheFactory) {
  const fs::path binary = Module::binary_path(OVRIN_BUNDLE_DIR).lexically_normal().make_preferred();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(binary.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "the DLL has no version resource";
  std::vector<unsigned char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(binary.c_str(), 0, size, data.data()));

  void* fixed_data = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &fixed_data, &fixed_size));
  ASSERT_GE(fixed_size, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixed_data);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || length == 0)
      return std::string();
    return narrow(static_cast<const wchar_t*>(value));
  };

  Module module(OVRIN_BUNDLE_DIR);
  ASSERT_NE(module.find_class(), nullptr);
  const std::string version = module.find_class()->version;
  EXPECT_EQ(version, OVRIN_VERSION);
  EXPECT_EQ(numbers, version);
  EXPECT_EQ(text(L"FileVersion"), version);
  EXPECT_EQ(text(L"ProductVersion"), version);
  EXPECT_EQ(text(L"CompanyName"), module.factory_info().vendor);
  EXPECT_EQ(text(L"ProductName"), module.find_class()->name);
}

}  // namespace
