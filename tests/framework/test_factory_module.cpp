// The class factory and the module entry points, through the exported C
// functions this test program defines like a plug-in's entry-point file does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakePlugin.h"
#include "framework/vst3/ModuleEntry.h"

namespace {

constexpr std::array<std::uint8_t, 8> kPrefix{0x4F, 0x56, 0x52, 0x4E, 0x54, 0x45, 0x53, 0x54};
// plugin_registration registers this same id, which is why lookups with kClassId find the class.
const vst3::Uid kClassId = OvrinPlug::make_class_id(kPrefix, OvrinPlug::four_char_code("Test"),
                                                    OvrinPlug::four_char_code("FkGn"));

// Raised and lowered by CountedPlugin, so a return to zero shows that an instance was really
// destroyed and not merely released.
std::atomic<int> g_live_instances{0};
std::atomic<int> g_inside_creation{0};
// The highest number of threads seen inside create_vst3_instance at once.
std::atomic<int> g_most_inside_creation{0};
std::atomic<bool> g_slow_creation{false};
std::atomic<bool> g_failing_creation{false};
// A plain pointer, not an atomic: it is written during creation and so relies on creations not
// overlapping, even when several threads ask for instances.
void* g_seen_module_handle = nullptr;

class CountedPlugin final : public fake::FakePlugin {
 public:
  explicit CountedPlugin(const OvrinPlug::InstanceContext& context)
      : FakePlugin(fake::make_config(), context) {
    ++g_live_instances;
  }
  ~CountedPlugin() override { --g_live_instances; }
};

}  // namespace

namespace OvrinPlug {

IPlugVST3* create_vst3_instance(const InstanceContext& context) {
  const int inside = ++g_inside_creation;
  int most = g_most_inside_creation.load();
  // Raises the maximum without a lock. A failed exchange reloads most, so the loop either tries
  // again or stops because another thread has recorded a number at least as high. With inside at 2
  // and most at 1 it stores 2; with inside at 1 and most at 2 it does nothing.
  while (inside > most && !g_most_inside_creation.compare_exchange_weak(most, inside)) {
  }
  // Holding the function open gives a second thread time to enter, so that missing serialisation
  // would show in the maximum.
  if (g_slow_creation) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  g_seen_module_handle = context.module_handle;
  // Lowered before the possible throw; otherwise a failed creation would leave the count raised
  // and spoil the later concurrency check.
  --g_inside_creation;
  if (g_failing_creation) throw std::runtime_error("construction failed");
  return new CountedPlugin(context);
}

ModuleRegistration plugin_registration() {
  ModuleRegistration data;
  data.factory.vendor = "Tests";
  data.factory.url = "https://example.invalid";
  data.factory.email = "mail@example.invalid";
  data.plugin_class.cid = kClassId;
  data.plugin_class.name = "FakeGain";
  data.plugin_class.class_flags = vst3::kSimpleModeSupported;
  data.plugin_class.sub_categories = "Fx|Dynamics";
  data.plugin_class.version = "1.0.0";
  data.plugin_class.sdk_version = "VST 3.6.0";
  return data;
}

}  // namespace OvrinPlug

OVRIN_DEFINE_MODULE_ENTRY_POINTS()

namespace {

// Holds one factory reference for the length of a test. The factory goes away with its last
// reference, so a test that leaves none behind does not pass its factory on to the next.
struct FactoryRef {
  vst3::IPluginFactory* factory = GetPluginFactory();
  ~FactoryRef() {
    if (factory != nullptr) factory->release();
  }
  vst3::IPluginFactory3* v3() {
    void* obj = nullptr;
    EXPECT_EQ(factory->queryInterface(vst3::IPluginFactory3::kIid, &obj), vst3::kResultOk);
    auto* f3 = static_cast<vst3::IPluginFactory3*>(obj);
    f3->release();  // same object, kept alive by `factory`
    return f3;
  }
};

// Keeps the low byte of each character, which is enough for the ASCII texts compared here. The
// text must be zero-terminated.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text != u'\0'; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// Each code is laid down with its first character first, so the id has the same bytes whatever the
// byte order of the machine.
TEST(ClassId, PrefixThenVendorThenPluginCode) {
  const std::uint8_t expected[16] = {0x4F, 0x56, 0x52, 0x4E, 0x54, 0x45, 0x53, 0x54,
                                     'T',  'e',  's',  't',  'F',  'k',  'G',  'n'};
  EXPECT_EQ(std::memcmp(kClassId.bytes, expected, 16), 0);
}

TEST(Factory, DescribesTheModuleAndItsClass) {
  FactoryRef ref;
  ASSERT_NE(ref.factory, nullptr);
  vst3::PFactoryInfo info{};
  ASSERT_EQ(ref.factory->getFactoryInfo(&info), vst3::kResultOk);
  EXPECT_STREQ(info.vendor, "Tests");
  EXPECT_STREQ(info.email, "mail@example.invalid");
  EXPECT_EQ(info.flags, vst3::PFactoryInfo::kUnicode);
  EXPECT_EQ(ref.factory->countClasses(), 1);

  vst3::IPluginFactory3* f3 = ref.v3();
  vst3::PClassInfo2 info2{};
  ASSERT_EQ(f3->getClassInfo2(0, &info2), vst3::kResultOk);
  EXPECT_TRUE(vst3::uid_equal(info2.cid, kClassId));
  EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(info2.category, "Audio Module Class");
  EXPECT_STREQ(info2.name, "FakeGain");
  EXPECT_EQ(info2.classFlags, 2u);
  EXPECT_STREQ(info2.subCategories, "Fx|Dynamics");
  // The class was registered without a vendor, and the factory's own "Tests" is not filled in for
  // it.
  EXPECT_STREQ(info2.vendor, "");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.6.0");

  vst3::PClassInfo info1{};
  ASSERT_EQ(f3->getClassInfo(0, &info1), vst3::kResultOk);
  // PClassInfo has the same layout as the beginning of PClassInfo2, so the shorter record must
  // match byte for byte. Both start zeroed, which keeps leftover stack bytes out of the
  // comparison.
  EXPECT_EQ(std::memcmp(&info1, &info2, sizeof info1), 0);

  vst3::PClassInfoW infow{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &infow), vst3::kResultOk);
  EXPECT_TRUE(vst3::uid_equal(infow.cid, kClassId));
  EXPECT_EQ(narrow(infow.name), "FakeGain");
  EXPECT_EQ(narrow(infow.version), "1.0.0");
  EXPECT_EQ(narrow(infow.sdkVersion), "VST 3.6.0");
  EXPECT_STREQ(infow.subCategories, "Fx|Dynamics");
  EXPECT_EQ(infow.classFlags, 2u);

  // One class is registered, so index 1 is the first invalid one; -1 covers the other end, and the
  // null targets must be refused rather than written to.
  EXPECT_EQ(f3->getClassInfo(1, &info1), vst3::kInvalidArgument);
  EXPECT_EQ(f3->getClassInfo2(-1, &info2), vst3::kInvalidArgument);
  EXPECT_EQ(f3->getClassInfoUnicode(0, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(f3->getFactoryInfo(nullptr), vst3::kInvalidArgument);
}

TEST(Factory, LongTextIsCutAndZeroFilled) {
  OvrinPlug::FactoryRegistration registration;
  registration.vendor = std::string(100, 'v');
  // Built directly, apart from the module's shared factory, and owned through the single reference
  // it starts with; the release at the end must therefore return 0.
  auto* factory = new OvrinPlug::PluginFactory(registration);
  OvrinPlug::ClassRegistration cls;
  cls.name = std::string(80, 'n');
  factory->register_class(cls, &OvrinPlug::module_create_instance);
  vst3::PFactoryInfo info;
  // With every byte non-zero beforehand, a zero in the last byte of url can only have been written
  // by the call.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
  // The field holds 64 characters including the terminator, so 63 of the 100 remain.
  EXPECT_EQ(std::string(info.vendor), std::string(63, 'v'));
  EXPECT_EQ(info.url[255], '\0');
  vst3::PClassInfoW infow{};
  ASSERT_EQ(factory->getClassInfoUnicode(0, &infow), vst3::kResultOk);
  EXPECT_EQ(narrow(infow.name), std::string(63, 'n'));
  EXPECT_EQ(factory->release(), 0u);
}

TEST(Factory, AnswersItsFourInterfacesOnly) {
  FactoryRef ref;
  for (const vst3::Uid* iid : {&vst3::FUnknown::kIid, &vst3::IPluginFactory::kIid,
                               &vst3::IPluginFactory2::kIid, &vst3::IPluginFactory3::kIid}) {
    void* obj = nullptr;
    ASSERT_EQ(ref.factory->queryInterface(*iid, &obj), vst3::kResultOk);
    // All four interfaces share one address, which is what lets callers treat the results as the
    // same object. Each successful query adds a reference, given back on the next line.
    EXPECT_EQ(obj, ref.factory);
    static_cast<vst3::FUnknown*>(obj)->release();
  }
  // Starts non-null so that the null seen afterwards proves the failed query cleared it.
  void* obj = ref.factory;
  EXPECT_EQ(ref.factory->queryInterface(vst3::IComponent::kIid, &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST(Factory, CreateInstanceByClassIdAndInterface) {
  FactoryRef ref;
  struct Case {
    const char* name;
    const vst3::Uid& cid;
    const vst3::Uid& iid;
    vst3::tresult result;
  };
  // A named object, because Case keeps references to ids. It shares the prefix with kClassId and
  // differs only in the codes, so a lookup that compared just the first eight bytes would wrongly
  // find the class.
  const vst3::Uid other_class = OvrinPlug::make_class_id(kPrefix, 1, 2);
  const Case cases[] = {
      {"component", kClassId, vst3::IComponent::kIid, vst3::kResultOk},
      {"controller", kClassId, vst3::IEditController::kIid, vst3::kResultOk},
      {"FUnknown", kClassId, vst3::FUnknown::kIid, vst3::kResultOk},
      {"interface not offered", kClassId, vst3::IPlugView::kIid, vst3::kNoInterface},
      {"unknown class", other_class, vst3::IComponent::kIid, vst3::kNoInterface},
  };
  for (const Case& c : cases) {
    void* obj = &ref;
    EXPECT_EQ(ref.factory->createInstance(c.cid, c.iid, &obj), c.result) << c.name;
    if (c.result == vst3::kResultOk) {
      ASSERT_NE(obj, nullptr) << c.name;
      EXPECT_EQ(g_live_instances, 1) << c.name;
      EXPECT_EQ(static_cast<vst3::FUnknown*>(obj)->release(), 0u)
          << c.name << ": exactly one reference";
    } else {
      EXPECT_EQ(obj, nullptr) << c.name;
    }
    // Holds for the refused cases too: an instance built before its interface was turned down must
    // not stay behind.
    EXPECT_EQ(g_live_instances, 0) << c.name;
  }

  // An exception must not leave createInstance, which is called across a binary interface; it has
  // to arrive as an error code with a null object. The checks up to the reset do not abort the
  // test, so the flag is cleared even if one fails and later creations work again.
  g_failing_creation = true;
  void* obj = &ref;
  EXPECT_EQ(ref.factory->createInstance(kClassId, vst3::IComponent::kIid, &obj),
            vst3::kInternalError);
  EXPECT_EQ(obj, nullptr);
  g_failing_creation = false;
}

TEST(Module, OneFactoryWhileReferencedAFreshOneAfterwards) {
  vst3::IPluginFactory* first = GetPluginFactory();
  vst3::IPluginFactory* second = GetPluginFactory();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Two references from the two GetPluginFactory calls and one from addRef make 3. The two
  // releases through first leave one, so the release through second brings the count to 0.
  EXPECT_EQ(first->addRef(), 3u);
  first->release();
  first->release();
  EXPECT_EQ(second->release(), 0u);

  vst3::IPluginFactory* again = GetPluginFactory();
  ASSERT_NE(again, nullptr);
  // The count tells a new factory from a stale one; comparing pointers would not, since the
  // allocator may hand out the same address again.
  EXPECT_EQ(again->addRef(), 2u);  // a new factory, not the destroyed one
  again->release();
  again->release();
}

#if defined(_WIN32)
TEST(Module, InitDllPublishesTheHandleRecordedAtLoad) {
  // The addresses of the two locals serve as distinct handles; their values are not used.
  int loaded = 0;
  int other = 0;
  constexpr unsigned long kProcessAttach = 1, kThreadAttach = 2;
  OvrinPlug::module_dll_main(&loaded, kProcessAttach);
  OvrinPlug::module_dll_main(&other, kThreadAttach);  // ignored
  EXPECT_TRUE(InitDll());
  EXPECT_EQ(OvrinPlug::module_handle(), &loaded);

  FactoryRef ref;
  void* obj = nullptr;
  ASSERT_EQ(ref.factory->createInstance(kClassId, vst3::IComponent::kIid, &obj), vst3::kResultOk);
  EXPECT_EQ(g_seen_module_handle, &loaded);  // reaches the instance's context
  static_cast<vst3::FUnknown*>(obj)->release();
  EXPECT_TRUE(ExitDll());
}
#else
TEST(Module, EntryAndExitAreCountedAndPublishTheHandle) {
  int handle_target = 0;
  void* handle = &handle_target;
  // Needs an entry count of zero at the start, so a test that enters the module has to exit it
  // equally often.
  EXPECT_FALSE(ModuleExit());  // no entry yet
  EXPECT_TRUE(ModuleEntry(handle));
  EXPECT_TRUE(ModuleEntry(nullptr));  // a second entry keeps the first handle
  EXPECT_EQ(OvrinPlug::module_handle(), handle);

  FactoryRef ref;
  void* obj = nullptr;
  ASSERT_EQ(ref.factory->createInstance(kClassId, vst3::IComponent::kIid, &obj), vst3::kResultOk);
  EXPECT_EQ(g_seen_module_handle, handle);  // reaches the instance's context
  static_cast<vst3::FUnknown*>(obj)->release();

  // Two entries were made, so the first exit leaves one outstanding and the handle stays; the
  // second brings the count to zero and clears it. A third has nothing to match and fails.
  EXPECT_TRUE(ModuleExit());
  EXPECT_EQ(OvrinPlug::module_handle(), handle);
  EXPECT_TRUE(ModuleExit());
  EXPECT_EQ(OvrinPlug::module_handle(), nullptr);
  EXPECT_FALSE(ModuleExit());
  EXPECT_TRUE(InitDll());
  EXPECT_TRUE(ExitDll());
}
#endif

TEST(Module, InstancesAreCreatedOneAtATime) {
  FactoryRef ref;
  g_slow_creation = true;
  // Earlier tests have already raised the maximum to 1; from zero, a final 1 shows both that
  // creations ran and that no two overlapped.
  g_most_inside_creation = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        void* obj = nullptr;
        // Failures are not reported from the threads. An instance is released at once, so none
        // should be alive after the joins.
        if (ref.factory->createInstance(kClassId, vst3::IComponent::kIid, &obj) == vst3::kResultOk)
          static_cast<vst3::FUnknown*>(obj)->release();
      }
    });
  }
  // The flag and the counters are touched only after all threads have ended; clearing the delay
  // sooner would shorten the remaining creations.
  for (auto& thread : threads) thread.join();
  g_slow_creation = false;
  EXPECT_EQ(g_most_inside_creation, 1);
  EXPECT_EQ(g_live_instances, 0);
}

}  // namespace
