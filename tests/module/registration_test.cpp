// What a host reads before it creates anything: entry points, factory, class.
#include "ModuleFixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Version.h"

using namespace OvrinTest;
using Ovrin::hosting::uid_to_string;

// Most fields use EXPECT, so one run lists the wrong ones together. The class count uses ASSERT
// because at(0) below needs a class to exist.
TEST(Registration, TheFactoryDescribesOneEffectClass) {
  auto& module = compressor_module();
  EXPECT_TRUE(module.has_module_entry());
  EXPECT_TRUE(module.has_module_exit());
  EXPECT_EQ(module.factory_info().vendor, "Velmor");
  EXPECT_EQ(module.factory_info().flags, 16);
  ASSERT_EQ(module.factory()->countClasses(), 1);
  const auto& c = module.classes().at(0);
  EXPECT_EQ(c.name, "OvrinColoredCompressor");
  EXPECT_EQ(c.category, "Audio Module Class");
  EXPECT_EQ(c.sub_categories, "Fx|Dynamics");
  EXPECT_EQ(c.version, OVRIN_VERSION);
  EXPECT_EQ(c.sdk_version, "VST 3.6.0");
  // Validating hosts compare the class's vendor with the factory's.
  EXPECT_EQ(c.vendor, "Velmor");
  EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(c.class_flags, 2u);
  EXPECT_TRUE(c.has_info2);
  EXPECT_TRUE(c.has_info_unicode);
  // Bytes 8-15 of the class id are the vendor and plug-in codes.
  EXPECT_EQ(std::memcmp(c.cid.bytes + 8, "VelmOvCC", 8), 0);

  // With one class, index 1 is the first out of range. The second call has a good index but
  // nowhere to write; both must give the same answer.
  vst3::PClassInfo info{};
  EXPECT_EQ(module.factory()->getClassInfo(1, &info), vst3::kInvalidArgument);
  EXPECT_EQ(module.factory()->getClassInfo(0, nullptr), vst3::kInvalidArgument);
}

// Hosts read moduleinfo.json instead of loading the module: every value it
// gives must be the factory's own.
TEST(Registration, ModuleInfoMatchesTheFactory) {
  // A file that fails to open leaves the text empty, so the counts below come out as 0 and the
  // test fails.
  std::ifstream file(std::string(OVRIN_BUNDLE_DIR) + "/Contents/Resources/moduleinfo.json");
  std::stringstream read;
  read << file.rdbuf();
  const std::string text = read.str();
  auto count = [&](const std::string& key, const std::string& value) {
    // Matches the file's exact spacing, so a reformatted file counts 0. The opening quote keeps
    // keys apart: "Version" is not found inside "SDKVersion".
    const std::string entry = "\"" + key + "\": \"" + value + "\"";
    int n = 0;
    for (auto at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) ++n;
    return n;
  };
  auto& module = compressor_module();
  const auto& c = module.classes().at(0);
  EXPECT_EQ(count("CID", uid_to_string(compressor_class_id())), 1) << text;
  EXPECT_EQ(count("Name", c.name), 2) << text;  // the module's and the class's
  EXPECT_EQ(count("Vendor", module.factory_info().vendor), 2) << text;
  EXPECT_EQ(count("Version", c.version), 2) << text;
  EXPECT_EQ(count("URL", module.factory_info().url), 1) << text;
  EXPECT_EQ(count("E-Mail", module.factory_info().email), 1) << text;
  EXPECT_EQ(count("SDKVersion", c.sdk_version), 1) << text;
  EXPECT_NE(text.find("\"Sub Categories\": [\"Fx\", \"Dynamics\"]"), std::string::npos) << text;
  // A number has no quotes, so count() does not fit. The comma ends the number, so that 2 does not
  // match 20.
  EXPECT_NE(text.find("\"Class Flags\": " + std::to_string(c.class_flags) + ","),
            std::string::npos);
}

TEST(Registration, CreateInstanceAnswersOnlyForOurClassAndKnownInterfaces) {
  auto& module = compressor_module();
  // Starts non-null so that the null check proves the refusing factory cleared it. It is set again
  // before the second call for the same reason.
  void* object = reinterpret_cast<void*>(1);
  vst3::Uid unknown{};
  EXPECT_EQ(module.factory()->createInstance(unknown, vst3::IComponent::kIid, &object),
            vst3::kNoInterface);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(module.factory()->createInstance(compressor_class_id(), vst3::IPlugView::kIid, &object),
            vst3::kNoInterface);
  EXPECT_EQ(object, nullptr);
  auto component = module.create<vst3::IComponent>(compressor_class_id());
  ASSERT_TRUE(component);
  void* processor = nullptr;
  ASSERT_EQ(component->queryInterface(vst3::IAudioProcessor::kIid, &processor), vst3::kResultOk);
  // queryInterface handed out a reference of its own, which has to be given back here.
  static_cast<vst3::IAudioProcessor*>(processor)->release();
}

TEST(Registration, ASecondGetPluginFactoryReturnsTheSameFactory) {
  void* raw = compressor_module().exported(vst3::kGetPluginFactorySymbol);
  ASSERT_NE(raw, nullptr);
  vst3::GetPluginFactoryProc get = nullptr;
  // Copies the bytes because C++ does not guarantee a cast between object and function pointers.
  std::memcpy(&get, &raw, sizeof get);
  vst3::IPluginFactory* again = get();
  EXPECT_EQ(again, compressor_module().factory());
  const vst3::uint32 count = again->addRef();
  EXPECT_EQ(again->release(), count - 1);
  // Gives back the reference that get() added; the addRef and release above cancel each other.
  again->release();
}
