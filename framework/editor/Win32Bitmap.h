// The bitmap layout the editor exchanges with GDI: 32 bits a pixel, rows from
// the top, so that an Image's words map onto it as they are stored (0xAARRGGBB
// is B, G, R, A in memory).
#pragma once

#include <windows.h>

namespace OvrinPlug {

inline BITMAPINFO top_down_bitmap(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace OvrinPlug
