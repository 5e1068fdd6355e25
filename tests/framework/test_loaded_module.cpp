// Loads the fake module like a Linux host does and drives it only through its
// exported C functions and the interfaces they hand out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HostFakes.h"
#include "vst3/all.h"

namespace {

// Loads the module afresh for each test and closes it afterwards. A test must give back its
// interface pointers before it ends, since TearDown may unmap the code behind their virtual
// tables.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves undefined symbols at load time, so a module that lacks one fails here and
    // not in the middle of a call. RTLD_LOCAL keeps its symbols out of the global scope.
    handle_ = dlopen(OVRIN_FAKE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when there is no handle to close.
    if (handle_ != nullptr) dlclose(handle_);
  }
  // dlsym knows no types, so a wrong Function is not noticed here. The result is null for a
  // missing symbol and must be checked before the call.
  template <typename Function>
  Function symbol(const char* name) {
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }

  void* handle_ = nullptr;
};

TEST_F(LoadedModule, ExportsOnlyTheEntryPoints) {
  for (const char* name : {vst3::kGetPluginFactorySymbol, vst3::kModuleEntrySymbol,
                           vst3::kModuleExitSymbol, vst3::kInitDllSymbol, vst3::kExitDllSymbol})
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  // Framework internals stay hidden, so nothing can bind to them from outside.
  for (const char* name : {"_ZN9OvrinPlug25module_get_plugin_factoryEv",
                           "_ZN9OvrinPlug22create_plugin_instanceERKNS_15InstanceContextE",
                           "_ZTVN9OvrinPlug9IPlugVST3E"})
    EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
}

TEST_F(LoadedModule, HostSequenceFromEntryToExit) {
  auto entry = symbol<vst3::ModuleEntryProc>(vst3::kModuleEntrySymbol);
  auto exit = symbol<vst3::ModuleExitProc>(vst3::kModuleExitSymbol);
  auto get_factory = symbol<vst3::GetPluginFactoryProc>(vst3::kGetPluginFactorySymbol);
  ASSERT_TRUE(entry && exit && get_factory);
  ASSERT_TRUE(entry(handle_));

  vst3::IPluginFactory* factory = get_factory();
  ASSERT_NE(factory, nullptr);
  vst3::PClassInfo info{};
  ASSERT_EQ(factory->getClassInfo(0, &info), vst3::kResultOk);
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(info.cid, vst3::IComponent::kIid, &obj), vst3::kResultOk);
  auto* component = static_cast<vst3::IComponent*>(obj);
  ASSERT_EQ(component->initialize(nullptr), vst3::kResultOk);

  void* found = nullptr;
  // A successful query adds a reference to the same instance, which is why the processor is
  // released separately below.
  ASSERT_EQ(component->queryInterface(vst3::IAudioProcessor::kIid, &found), vst3::kResultOk);
  auto* processor = static_cast<vst3::IAudioProcessor*>(found);
  vst3::ProcessSetup setup = fake::setup_for(vst3::kSample32, 48000.0, 32);
  ASSERT_EQ(processor->setupProcessing(setup), vst3::kResultOk);
  ASSERT_EQ(component->setActive(1), vst3::kResultOk);

  fake::MonoBlock<float> block(100);
  fake::Changes changes;
  changes.add(0, {0.25});  // gain 0.5
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(processor->process(block.data), vst3::kResultOk);
  // Exact equality works because the expected value is also multiplied in double and narrowed to
  // float once.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(
        block.result()[i],
        static_cast<float>(static_cast<double>(block.input[static_cast<std::size_t>(i)]) * 0.5))
        << i;

  // The order matters: the processor's release leaves the component's reference, terminate needs
  // the instance still alive, and the module's exit function comes last, when neither instance nor
  // factory is held.
  EXPECT_EQ(processor->release(), 1u);
  EXPECT_EQ(component->terminate(), vst3::kResultOk);
  EXPECT_EQ(component->release(), 0u);
  EXPECT_EQ(factory->release(), 0u);
  EXPECT_TRUE(exit());
}

}  // namespace
