// What only the Windows module has to get right: it stays mapped once loaded,
// the host library loads it from a path that no ANSI code page can spell, and
// the version resource Explorer shows says what the factory says (the CLAP
// module's what its descriptor says).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosting/clap_module.h"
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

// A DLL's version resource: its file version numbers and its English texts.
struct VersionResource {
  std::vector<unsigned char> data;
  std::string numbers;  // FILEVERSION as "major.minor.patch"

  std::string text(const wchar_t* name) const {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    std::string out;
    if (VerQueryValueW(data.data(), path.c_str(), &value, &length))
      for (const auto* c = static_cast<const wchar_t*>(value); *c != 0; ++c)
        out += static_cast<char>(*c);  // ASCII values only
    return out;
  }
};

VersionResource version_resource(const fs::path& binary) {
  VersionResource resource;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(binary.c_str(), &ignored);
  EXPECT_GT(size, 0u) << "the DLL has no version resource";
  if (size == 0) return resource;
  resource.data.resize(size);
  EXPECT_TRUE(GetFileVersionInfoW(binary.c_str(), 0, size, resource.data.data()));
  void* fixed_data = nullptr;
  UINT fixed_size = 0;
  if (VerQueryValueW(resource.data.data(), L"\\", &fixed_data, &fixed_size) &&
      fixed_size >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixed_data);
    resource.numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                       std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                       std::to_string(HIWORD(fixed->dwFileVersionLS));
  }
  return resource;
}

TEST(WindowsModule, VersionResourceAgreesWithTheFactory) {
  const VersionResource resource =
      version_resource(Module::binary_path(OVRIN_BUNDLE_DIR).lexically_normal().make_preferred());
  Module module(OVRIN_BUNDLE_DIR);
  ASSERT_NE(module.find_class(), nullptr);
  const std::string version = module.find_class()->version;
  EXPECT_EQ(version, OVRIN_VERSION);
  EXPECT_EQ(resource.numbers, version);
  EXPECT_EQ(resource.text(L"FileVersion"), version);
  EXPECT_EQ(resource.text(L"ProductVersion"), version);
  EXPECT_EQ(resource.text(L"CompanyName"), module.factory_info().vendor);
  EXPECT_EQ(resource.text(L"ProductName"), module.find_class()->name);
  EXPECT_EQ(resource.text(L"OriginalFilename"), "OvrinColoredCompressor.vst3");
}

#ifdef OVRIN_CLAP_MODULE
// The CLAP module's resource names its own format and file.
TEST(WindowsModule, TheClapModulesVersionResourceAgreesWithItsDescriptor) {
  const VersionResource resource =
      version_resource(fs::path(OVRIN_CLAP_MODULE).lexically_normal().make_preferred());
  Ovrin::hosting::ClapModule module(OVRIN_CLAP_MODULE);
  ASSERT_EQ(module.plugins().size(), 1u);
  const auto& plugin = module.plugins()[0];
  EXPECT_EQ(plugin.version, OVRIN_VERSION);
  EXPECT_EQ(resource.numbers, plugin.version);
  EXPECT_EQ(resource.text(L"FileVersion"), plugin.version);
  EXPECT_EQ(resource.text(L"CompanyName"), plugin.vendor);
  EXPECT_EQ(resource.text(L"OriginalFilename"), "OvrinColoredCompressor.clap");
  EXPECT_EQ(resource.text(L"FileDescription"), "OvrinColoredCompressor audio plug-in (CLAP)");
}
#endif

}  // namespace
