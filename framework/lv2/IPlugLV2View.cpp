/*
 * Runs the plug-in's editor as an LV2 UI: the descriptor's callbacks build a plug-in object for
 * the UI, place its editor in the host's parent window and then serve the host. Idle calls pump
 * the window's events and redraws, port events update the parameters, and cleanup destroys it all.
 * Callbacks that catch an exception turn it into null or drop it, since the host calls them
 * through a C interface.
 */
#include "framework/lv2/IPlugLV2View.h"

#include <cstring>
#include <string>

#include "framework/lv2/LV2Entry.h"

namespace OvrinPlug {

IPlugLV2View::IPlugLV2View(std::unique_ptr<IPlugLV2> plugin, IGraphics& graphics,
                           std::uintptr_t parent)
    : plugin_(std::move(plugin)), window_(graphics, this), parent_(parent) {}

// The window refers to the plug-in's editor and to run_loop_, so it closes while both still exist.
IPlugLV2View::~IPlugLV2View() { window_.close(); }

bool IPlugLV2View::open() { return window_.is_open() || window_.open(parent_, run_loop_); }

namespace {

IPlugLV2View* as_view(LV2UI_Handle ui) { return static_cast<IPlugLV2View*>(ui); }

// Without a parent window there is nothing to embed the panel in: the UI
// answers as unsupported (null) and the host falls back to its own controls.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* plugin_uri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) noexcept {
  try {
    if (plugin_uri == nullptr || plugin_identity().uri != plugin_uri) return nullptr;
    // The feature's data is the parent's XID itself, carried in a pointer; it is never
    // dereferenced.
    const void* parent = lv2_feature(features, LV2_UI__parent);
    if (parent == nullptr) return nullptr;
    std::unique_ptr<IPlugLV2> plugin = lv2_create_instance();
    if (plugin == nullptr) return nullptr;
    auto* graphics = dynamic_cast<IGraphics*>(plugin->plugin().editor());
    if (graphics == nullptr) return nullptr;
    // Linked before the window opens, so the first edit already has a way to the host.
    plugin->attach_ui_host(write, controller,
                           static_cast<const LV2UI_Touch*>(lv2_feature(features, LV2_UI__touch)));
    auto view = std::make_unique<IPlugLV2View>(std::move(plugin), *graphics,
                                               reinterpret_cast<std::uintptr_t>(parent));
    // On failure the unique_ptr takes the view and its plug-in object down together.
    if (!view->open()) return nullptr;
    if (const auto* resize =
            static_cast<const LV2UI_Resize*>(lv2_feature(features, LV2_UI__resize)))
      resize->ui_resize(resize->handle, graphics->width(), graphics->height());
    if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(view->window());
    return view.release();
  } catch (...) {
    return nullptr;
  }
}

void cleanup(LV2UI_Handle ui) noexcept { delete as_view(ui); }

void port_event(LV2UI_Handle ui, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                const void* buffer) noexcept {
  try {
    as_view(ui)->plugin().lv2_port_event(port, size, format, buffer);
  } catch (...) {
  }
}

int idle(LV2UI_Handle ui) noexcept {
  try {
    as_view(ui)->idle();
  } catch (...) {
    // An edit the plug-in refused; the host must not see the exception.
  }
  // Zero tells the host that the UI is still open, also after an exception.
  return 0;
}

const void* extension_data(const char* uri) noexcept {
  static const LV2UI_Idle_Interface idle_interface{idle};
  if (uri == nullptr) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle_interface;
  return nullptr;
}

}  // namespace

const LV2UI_Descriptor* lv2_ui_descriptor(std::uint32_t index) noexcept {
  if (index != 0) return nullptr;
  try {
    // The string is never freed, so the descriptor's c_str() pointer holds even while static
    // objects are being destroyed.
    static const std::string& uri = *new std::string(lv2_ui_uri(plugin_identity()));
    static const LV2UI_Descriptor descriptor{uri.c_str(), instantiate, cleanup, port_event,
                                             extension_data};
    return &descriptor;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace OvrinPlug
