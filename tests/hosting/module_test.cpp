// Loading modules: bundle resolution and the errors the loader must report.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "hosting/module.h"

namespace {

using Ovrin::hosting::Module;
namespace fs = std::filesystem;

// Where the platform's bundle keeps its binary, and the entry point it calls.
#if defined(_WIN32)
constexpr char kFakeBinaryName[] = "FakeEmpty.vst3";
constexpr char kEntryFailure[] = "InitDll returned false";
#else
constexpr char kFakeBinaryName[] = "FakeEmpty.so";
constexpr char kEntryFailure[] = "ModuleEntry returned false";
#endif

TEST(Module, LoadsABundleAndReportsMissingEntryPoints) {
  Module module(FAKE_BUNDLE_PATH);
  EXPECT_EQ(module.binary().filename(), kFakeBinaryName);
  // Missing entry points are no error: the module loads all the same, and these flags are how a
  // caller can tell.
  EXPECT_FALSE(module.has_module_entry());
  EXPECT_FALSE(module.has_module_exit());
  EXPECT_EQ(module.factory_info().vendor, "Fake Vendor");
  // The fake factory answers only for the base interfaces and counts 0 classes, so the later
  // revision and the class search both come back null.
  EXPECT_EQ(module.factory2(), nullptr);
  EXPECT_TRUE(module.classes().empty());
  EXPECT_EQ(module.find_class(), nullptr);
  EXPECT_FALSE(module.set_host_context(nullptr));  // needs the third factory revision
}

TEST(Module, BinaryPathOfABundleFollowsItsName) {
  // A path ending in a slash has an empty file name, so the binary's name must not be taken from
  // it directly. A path that does not exist passes through unchanged and without an error.
  EXPECT_EQ(Module::binary_path(FAKE_BUNDLE_PATH "/"), Module::binary_path(FAKE_BUNDLE_PATH));
  EXPECT_EQ(Module::binary_path("/no/such/X.so"), fs::path("/no/such/X.so"));
}

TEST(Module, FailuresNameThePathAndTheCause) {
  const fs::path empty_bundle = fs::temp_directory_path() / "ovrin-hosting-empty.vst3";
  fs::create_directories(empty_bundle);
  struct Case {
    std::string path;
    std::string cause;
  };
  const Case cases[] = {
      {"/no/such/module.vst3", "no such file"},
      {empty_bundle.string(), "bundle has no binary"},
      {FAKE_ENTRY_FALSE_PATH, kEntryFailure},
      {FAKE_NULL_FACTORY_PATH, "GetPluginFactory returned null"},
      {FAKE_NO_FACTORY_SYMBOL_PATH, "no exported symbol GetPluginFactory"},
      {__FILE__, "cannot load"},  // not a shared library at all
  };
  for (const Case& c : cases) {
    try {
      Module module(c.path);
      // Reached only if the constructor did not throw. An exception of another type is not caught
      // below and fails the test too.
      ADD_FAILURE() << c.path << " loaded";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.path), std::string::npos) << what;
      EXPECT_NE(what.find(c.cause), std::string::npos) << what;
    }
  }
  // Removed only after the loop, since one of the cases loads this directory.
  fs::remove_all(empty_bundle);
}

}  // namespace
