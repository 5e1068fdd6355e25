// One preset slot: a name and the plain values of all parameters, in index order.
#pragma once

#include <string>

#include "framework/core/StateChunk.h"

namespace OvrinPlug {

struct PresetSlot {
  static constexpr std::size_t kMaxNameLength = 255;
  static constexpr const char* kEmptyName = "empty";

  bool made = false;
  std::string name = kEmptyName;
  StateChunk values;  // one 8-byte little-endian double per parameter
};

}  // namespace OvrinPlug
