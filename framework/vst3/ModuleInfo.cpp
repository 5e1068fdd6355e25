/*
 * Builds a JSON text from what a class factory answers about itself. describe_vst3_module reads
 * the factory information, then walks the class indices and collects one object per class in a
 * separate stream, because the module version is printed ahead of the class list but is known only
 * after the walk. Fixed-size character fields go through field() for their length and quoted() for
 * escaping. The caller keeps its reference to the factory; the one gained on the newer interface
 * is given back here.
 */
#include "framework/vst3/ModuleInfo.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "vst3/base.h"

namespace OvrinPlug {
namespace {

using namespace vst3;

std::string field(const char* text, std::size_t capacity) {
  // Bounded by the capacity, so a field filled to its last byte without a terminator is not read
  // beyond its end.
  return std::string(text, strnlen(text, capacity));
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

// "Fx|Dynamics" -> ["Fx", "Dynamics"]
std::string sub_category_list(const std::string& text) {
  std::string out = "[";
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    // For "Fx|Dynamics" the first end is 2 and start becomes 3; the second search finds nothing,
    // end is 11, and start 12 ends the loop.
    const std::size_t end = std::min(text.find('|', start), text.size());
    if (start != 0) out += ", ";
    out += quoted(text.substr(start, end - start));
    start = end + 1;
  }
  return out + "]";
}

}  // namespace

std::string describe_vst3_module(IPluginFactory& factory, const std::string& module_name) {
  PFactoryInfo info{};
  factory.getFactoryInfo(&info);
  IPluginFactory2* factory2 = nullptr;
  factory.queryInterface(IPluginFactory2::kIid, reinterpret_cast<void**>(&factory2));

  std::string module_version;
  std::ostringstream classes;
  const int32 count = factory.countClasses();
  for (int32 i = 0; i < count; ++i) {
    PClassInfo2 c{};
    if (factory2 != nullptr) {
      if (factory2->getClassInfo2(i, &c) != kResultOk) continue;
    } else {
      // The older call fills only the leading part; the rest stays zero from the initialisation,
      // so vendor, version and sub-categories come out empty.
      if (factory.getClassInfo(i, reinterpret_cast<PClassInfo*>(&c)) != kResultOk) continue;
    }
    const std::string version = field(c.version, sizeof c.version);
    // The first class with a non-empty version names the module's.
    if (module_version.empty()) module_version = version;
    // The comma depends on text already written, not on the index, so a skipped class leaves none
    // behind.
    classes << (classes.tellp() > 0 ? ",\n" : "") << "    {\n"
            << "      \"CID\": " << quoted(uid_text(c.cid)) << ",\n"
            << "      \"Category\": " << quoted(field(c.category, sizeof c.category)) << ",\n"
            << "      \"Name\": " << quoted(field(c.name, sizeof c.name)) << ",\n"
            << "      \"Vendor\": " << quoted(field(c.vendor, sizeof c.vendor)) << ",\n"
            << "      \"Version\": " << quoted(version) << ",\n"
            << "      \"SDKVersion\": " << quoted(field(c.sdkVersion, sizeof c.sdkVersion)) << ",\n"
            << "      \"Sub Categories\": "
            << sub_category_list(field(c.subCategories, sizeof c.subCategories)) << ",\n"
            << "      \"Class Flags\": " << c.classFlags << ",\n"
            << "      \"Cardinality\": " << c.cardinality << ",\n"
            << "      \"Snapshots\": []\n"
            << "    }";
  }
  if (factory2 != nullptr) factory2->release();

  std::ostringstream out;
  out << "{\n"
      << "  \"Name\": " << quoted(module_name) << ",\n"
      << "  \"Version\": " << quoted(module_version) << ",\n"
      << "  \"Factory Info\": {\n"
      << "    \"Vendor\": " << quoted(field(info.vendor, sizeof info.vendor)) << ",\n"
      << "    \"URL\": " << quoted(field(info.url, sizeof info.url)) << ",\n"
      << "    \"E-Mail\": " << quoted(field(info.email, sizeof info.email)) << ",\n"
      << "    \"Flags\": {\n"
      << "      \"Unicode\": " << boolean(info.flags & PFactoryInfo::kUnicode) << ",\n"
      << "      \"Classes Discardable\": "
      << boolean(info.flags & PFactoryInfo::kClassesDiscardable) << ",\n"
      << "      \"Component Non Discardable\": "
      << boolean(info.flags & PFactoryInfo::kComponentNonDiscardable) << "\n"
      << "    }\n"
      << "  },\n"
      << "  \"Compatibility\": [],\n"
      << "  \"Classes\": [\n"
      << classes.str() << "\n  ]\n"
      << "}\n";
  return out.str();
}

}  // namespace OvrinPlug
