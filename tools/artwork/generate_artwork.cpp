// Paints the editors' images and writes them as PNG files:
//   metal.png      1055 x 155, opaque: brushed brown metal with the title and the knob labels
//   uni-small.png  78 x 1560, 20 stacked knob frames, rim dots lit from the start of the travel
//   bi-small.png   78 x 1482, 19 stacked knob frames, rim dots lit from 12 o'clock
// and for the stereo panel, which adds a switch and a meter beside the title
// (plugin/StereoPanelLayout.h places them):
//   metal-stereo.png       1055 x 155, opaque: metal.png with the stereo title, the
//                          "Sidechain" and "Gain Reduction" labels, the meter's dark
//                          segments and its scale
//   sidechain-switch.png   2 stacked frames of the switch: Internal lit, External lit
//   meter-lit.png          the meter's segments lit, its size, transparent between them
// Run once by hand (the target `ovrin-artwork`); the results are committed, the
// module embeds them and never runs this. The noise is seeded, so a rerun
// writes the same pixels.
//
// Usage: ovrin-artwork <output folder>
#include <cairo.h>

#include "plugin/StereoPanelLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPanelWidth = 1055;
constexpr int kPanelHeight = 155;
constexpr int kKnobSize = 78;
constexpr const char* kFontFamily = "DejaVu Sans";

// ---- Background ----

// Horizontal grain: each row has its own brightness, and along a row a
// long-correlated noise draws the brush streaks.
std::vector<double> grain(int width, int height, std::mt19937& rng) {
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> out(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    const double row = 0.05 * noise(rng);
    double streak = 0.0;
    double fine = 0.0;
    for (int x = 0; x < width; ++x) {
      streak = 0.985 * streak + 0.015 * noise(rng) * 4.0;
      fine = 0.6 * fine + 0.4 * noise(rng);
      out[static_cast<std::size_t>(y * width + x)] = row + 0.06 * streak + 0.035 * fine;
    }
  }
  return out;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

void paint_metal(cairo_surface_t* surface) {
  std::mt19937 rng(1055155u);
  const std::vector<double> g = grain(kPanelWidth, kPanelHeight, rng);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kPanelHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    // A faint bevel: a lighter top edge and a darker bottom edge.
    const double edge = (y < 2 ? 0.18 : 0.0) - (y >= kPanelHeight - 2 ? 0.25 : 0.0) +
                        0.05 * std::cos(kPi * (static_cast<double>(y) / (kPanelHeight - 1) - 0.35));
    for (int x = 0; x < kPanelWidth; ++x) {
      const double t = static_cast<double>(x) / (kPanelWidth - 1);
      // Light warm brown at the left, almost black at the right.
      const double light = std::pow(1.0 - t, 1.35) * 0.93 + 0.07;
      const double shade = std::max(
          0.0, light * (1.0 + g[static_cast<std::size_t>(y * kPanelWidth + x)]) + edge * light);
      const double r = 0.70 * shade + 0.02;
      const double gr = 0.48 * shade + 0.015;
      const double b = 0.30 * shade + 0.01;
      row[x] = 0xFF000000u | (std::uint32_t{to_byte(r)} << 16) | (std::uint32_t{to_byte(gr)} << 8) |
               to_byte(b);
    }
  }
  cairo_surface_mark_dirty(surface);
}

// White lettering with a soft dark shadow, so it stays readable on the light
// left end of the panel.
void paint_text(cairo_t* cr, const char* text, double x, double baseline) {
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55);
  cairo_move_to(cr, x + 1.0, baseline + 1.0);
  cairo_show_text(cr, text);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text);
}

void paint_title_and_labels(cairo_t* cr, const char* title) {
  // The title: as large as fits in x 5..215 with a cell height of about 22.
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  double size = 22.0;
  cairo_text_extents_t extents;
  for (;; size -= 0.25) {
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, title, &extents);
    if (extents.x_advance <= 210.0 || size <= 12.0) break;
  }
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  // Keep the ink inside y 3..25 as well as the width allows.
  paint_text(cr, title, 5.0 - extents.x_bearing, 3.0 + font.ascent * 0.98);

  static constexpr std::array<const char*, 10> kLabels{
      "RMS",      "Attack", "Release", "Threshold", "Slope",
      "Softness", "Color",  "Quality", "Make up",   "Dry/Wet"};
  cairo_set_font_size(cr, 13.0);
  cairo_font_extents(cr, &font);
  // A cell of about 14 pixels (ascent + descent) from y 133.
  const double baseline = 133.0 + font.ascent * 14.0 / (font.ascent + font.descent);
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    cairo_text_extents(cr, kLabels[i], &extents);
    const double centre = 66.0 + 103.0 * static_cast<double>(i);
    paint_text(cr, kLabels[i], centre - extents.x_bearing - extents.width / 2.0, baseline);
  }
}

// ---- Knobs ----

// Pointer angle of frame f of n, in radians clockwise from 12 o'clock:
// from 8 o'clock (-120 degrees) to 4 o'clock (+120 degrees).
double travel_angle(int f, int n) { return (-120.0 + 240.0 * f / (n - 1)) * kPi / 180.0; }

// A point at `radius` from the centre, at an angle clockwise from 12 o'clock.
void polar(double angle, double radius, double& x, double& y) {
  const double c = kKnobSize / 2.0;
  x = c + radius * std::sin(angle);
  y = c - radius * std::cos(angle);
}

void glow_dot(cairo_t* cr, double x, double y, double radius, bool lit) {
  if (lit) {
    cairo_pattern_t* halo = cairo_pattern_create_radial(x, y, 0.0, x, y, radius * 2.6);
    cairo_pattern_add_color_stop_rgba(halo, 0.0, 1.0, 0.62, 0.15, 0.85);
    cairo_pattern_add_color_stop_rgba(halo, 1.0, 1.0, 0.45, 0.05, 0.0);
    cairo_set_source(cr, halo);
    cairo_arc(cr, x, y, radius * 2.6, 0.0, 2.0 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(halo);
    cairo_set_source_rgb(cr, 1.0, 0.78, 0.42);
  } else {
    cairo_set_source_rgb(cr, 0.16, 0.14, 0.13);
  }
  cairo_arc(cr, x, y, radius, 0.0, 2.0 * kPi);
  cairo_fill(cr);
}

// One 78 x 78 frame at (0, top). `lit(k)` tells whether rim dot k of n is on.
template <typename Lit>
void paint_knob(cairo_t* cr, double top, int frame, int frames, Lit lit) {
  cairo_save(cr);
  cairo_translate(cr, 0.0, top);
  const double c = kKnobSize / 2.0;

  // Rim dots along the travel, one per frame position.
  for (int k = 0; k < frames; ++k) {
    double x = 0.0;
    double y = 0.0;
    polar(travel_angle(k, frames), 35.6, x, y);
    glow_dot(cr, x, y, 1.35, lit(k));
  }

  // Body with a soft drop shadow.
  cairo_pattern_t* shadow = cairo_pattern_create_radial(c, c + 1.5, 26.0, c, c + 1.5, 33.5);
  cairo_pattern_add_color_stop_rgba(shadow, 0.0, 0.0, 0.0, 0.0, 0.7);
  cairo_pattern_add_color_stop_rgba(shadow, 1.0, 0.0, 0.0, 0.0, 0.0);
  cairo_set_source(cr, shadow);
  cairo_arc(cr, c, c + 1.5, 33.5, 0.0, 2.0 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(shadow);

  // Studded outer rim: a ring of small bumps lit from the top left.
  cairo_pattern_t* rim = cairo_pattern_create_linear(c - 30.0, c - 30.0, c + 30.0, c + 30.0);
  cairo_pattern_add_color_stop_rgb(rim, 0.0, 0.36, 0.35, 0.34);
  cairo_pattern_add_color_stop_rgb(rim, 1.0, 0.07, 0.07, 0.075);
  cairo_set_source(cr, rim);
  cairo_arc(cr, c, c, 30.5, 0.0, 2.0 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  constexpr int kStuds = 24;
  for (int s = 0; s < kStuds; ++s) {
    double x = 0.0;
    double y = 0.0;
    polar(2.0 * kPi * s / kStuds, 28.2, x, y);
    cairo_pattern_t* stud = cairo_pattern_create_radial(x - 0.8, y - 0.8, 0.2, x, y, 2.4);
    cairo_pattern_add_color_stop_rgb(stud, 0.0, 0.62, 0.61, 0.60);
    cairo_pattern_add_color_stop_rgb(stud, 0.5, 0.26, 0.26, 0.27);
    cairo_pattern_add_color_stop_rgb(stud, 1.0, 0.06, 0.06, 0.065);
    cairo_set_source(cr, stud);
    cairo_arc(cr, x, y, 2.3, 0.0, 2.0 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(stud);
  }
  // A thin dark groove between rim and cap.
  cairo_set_source_rgb(cr, 0.03, 0.03, 0.035);
  cairo_arc(cr, c, c, 25.0, 0.0, 2.0 * kPi);
  cairo_fill(cr);

  // Dished cap: light on the lower right inside, darker at the top left, the
  // opposite of the rim, so that it reads as a shallow hollow.
  cairo_pattern_t* cap = cairo_pattern_create_linear(c - 22.0, c - 22.0, c + 22.0, c + 22.0);
  cairo_pattern_add_color_stop_rgb(cap, 0.0, 0.09, 0.09, 0.10);
  cairo_pattern_add_color_stop_rgb(cap, 1.0, 0.27, 0.27, 0.28);
  cairo_set_source(cr, cap);
  cairo_arc(cr, c, c, 23.6, 0.0, 2.0 * kPi);
  cairo_fill(cr);
  cairo_pattern_t* dish = cairo_pattern_create_radial(c, c, 4.0, c, c, 23.6);
  cairo_pattern_add_color_stop_rgba(dish, 0.0, 0.20, 0.20, 0.21, 0.9);
  cairo_pattern_add_color_stop_rgba(dish, 0.75, 0.14, 0.14, 0.15, 0.5);
  cairo_pattern_add_color_stop_rgba(dish, 1.0, 0.0, 0.0, 0.0, 0.0);
  cairo_set_source(cr, dish);
  cairo_arc(cr, c, c, 23.6, 0.0, 2.0 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(dish);
  cairo_pattern_destroy(cap);
  // Rim highlight on the cap's edge.
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.12);
  cairo_arc(cr, c, c, 23.4, kPi * 0.1, kPi * 0.9);
  cairo_stroke(cr);

  // Glowing pointer near the cap's edge.
  const double angle = travel_angle(frame, frames);
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  polar(angle, 12.5, x0, y0);
  polar(angle, 20.5, x1, y1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 5.5);
  cairo_set_source_rgba(cr, 1.0, 0.45, 0.05, 0.30);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 3.0);
  cairo_set_source_rgb(cr, 1.0, 0.55, 0.12);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1.2);
  cairo_set_source_rgb(cr, 1.0, 0.88, 0.6);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

bool write(cairo_surface_t* surface, const std::string& path) {
  if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

template <typename Lit>
bool write_strip(const std::string& path, int frames, Lit lit) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kKnobSize, kKnobSize * frames);
  cairo_t* cr = cairo_create(surface);
  for (int f = 0; f < frames; ++f)
    paint_knob(cr, static_cast<double>(f * kKnobSize), f, frames, [&](int k) { return lit(k, f); });
  cairo_destroy(cr);
  const bool ok = write(surface, path);
  cairo_surface_destroy(surface);
  return ok;
}

// ---- The stereo panel's additions ----

using Ovrin::kMeterRect;
using Ovrin::kSidechainSwitchRect;

// A label in the title strip, its ink vertically centred on `middle`.
void paint_strip_label(cairo_t* cr, const char* text, double right, double middle) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12.0);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  paint_text(cr, text, right - extents.width - extents.x_bearing,
             middle - extents.y_bearing - extents.height / 2.0);
}

// Segment k of the meter, relative to the meter's left edge.
void segment_path(cairo_t* cr, int k, double x0, double y0) {
  const double x = x0 + k * Ovrin::kMeterSegmentPitch;
  cairo_rectangle(cr, x, y0, Ovrin::kMeterSegmentPitch - Ovrin::kMeterSegmentGap,
                  kMeterRect.height());
}

// The dark segments, the scale under them and the two labels.
void paint_stereo_additions(cairo_t* cr) {
  const double middle_switch = (kSidechainSwitchRect.top + kSidechainSwitchRect.bottom) / 2.0;
  paint_strip_label(cr, "Sidechain", kSidechainSwitchRect.left - 8.0, middle_switch);
  const double middle_meter = (kMeterRect.top + kMeterRect.bottom) / 2.0;
  paint_strip_label(cr, "Gain Reduction", kMeterRect.left - 10.0, middle_meter);

  // A recessed slot behind the segments.
  cairo_set_source_rgb(cr, 0.02, 0.02, 0.02);
  cairo_rectangle(cr, kMeterRect.left - 2.0, kMeterRect.top - 2.0, kMeterRect.width() + 2.0,
                  kMeterRect.height() + 4.0);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.13, 0.11, 0.10);
  for (int k = 0; k < Ovrin::kMeterSegments; ++k)
    segment_path(cr, k, kMeterRect.left, kMeterRect.top);
  cairo_fill(cr);

  // Marks: a tick at each figure's position and the figure under it.
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9.5);
  for (const double db : Ovrin::kMeterMarks) {
    const double x = kMeterRect.left + Ovrin::meter_scale_position(db) * kMeterRect.width();
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.7);
    cairo_rectangle(cr, std::min(x, kMeterRect.right - 1.0), kMeterRect.bottom + 2.0, 1.0, 3.0);
    cairo_fill(cr);
    char text[8];
    std::snprintf(text, sizeof text, "%.0f", db);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    const double left =
        std::clamp(x - extents.width / 2.0 - extents.x_bearing, kMeterRect.left - extents.x_bearing,
                   kMeterRect.right - extents.width - extents.x_bearing);
    paint_text(cr, text, left, kMeterRect.bottom + 6.0 - extents.y_bearing);
  }
}

// The lit segments, at the meter's own origin: an orange glow, hotter towards
// the top of the range.
bool write_meter(const std::string& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMeterRect.width(), kMeterRect.height());
  cairo_t* cr = cairo_create(surface);
  for (int k = 0; k < Ovrin::kMeterSegments; ++k) {
    const double heat = static_cast<double>(k) / (Ovrin::kMeterSegments - 1);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, kMeterRect.height());
    cairo_pattern_add_color_stop_rgb(face, 0.0, 1.0, 0.80 - 0.35 * heat, 0.45 - 0.35 * heat);
    cairo_pattern_add_color_stop_rgb(face, 1.0, 0.85, 0.40 - 0.25 * heat, 0.05);
    cairo_set_source(cr, face);
    segment_path(cr, k, 0, 0);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
  }
  cairo_destroy(cr);
  const bool ok = write(surface, path);
  cairo_surface_destroy(surface);
  return ok;
}

// One frame of the switch at (0, top): a dark rounded case with the two
// settings side by side, the selected one lit.
void paint_switch(cairo_t* cr, double top, int selected) {
  const double w = kSidechainSwitchRect.width();
  const double h = kSidechainSwitchRect.height();
  const double r = 4.0;
  auto rounded = [&](double x, double y, double width, double height) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + width - r, y + height - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + height - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
  };
  cairo_save(cr);
  cairo_translate(cr, 0.0, top);
  cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(body, 0.0, 0.20, 0.20, 0.21);
  cairo_pattern_add_color_stop_rgb(body, 1.0, 0.06, 0.06, 0.065);
  cairo_set_source(cr, body);
  rounded(0.5, 0.5, w - 1.0, h - 1.0);
  cairo_fill(cr);
  cairo_pattern_destroy(body);

  static constexpr const char* kNames[] = {"INT", "EXT"};
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 10.0);
  const double half = (w - 6.0) / 2.0;
  for (int side = 0; side < 2; ++side) {
    const double x = 3.0 + side * half;
    const bool lit = side == selected;
    if (lit) {
      cairo_pattern_t* glow = cairo_pattern_create_linear(0, 3, 0, h - 3);
      cairo_pattern_add_color_stop_rgb(glow, 0.0, 1.0, 0.66, 0.25);
      cairo_pattern_add_color_stop_rgb(glow, 1.0, 0.85, 0.38, 0.05);
      cairo_set_source(cr, glow);
      rounded(x, 3.0, half, h - 6.0);
      cairo_fill(cr);
      cairo_pattern_destroy(glow);
      cairo_set_source_rgb(cr, 0.10, 0.05, 0.02);
    } else {
      cairo_set_source_rgb(cr, 0.55, 0.53, 0.50);
    }
    cairo_text_extents_t extents;
    cairo_text_extents(cr, kNames[side], &extents);
    cairo_move_to(cr, x + (half - extents.width) / 2.0 - extents.x_bearing,
                  h / 2.0 - extents.y_bearing - extents.height / 2.0);
    cairo_show_text(cr, kNames[side]);
  }
  cairo_restore(cr);
}

bool write_switch(const std::string& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSidechainSwitchRect.width(),
                                 kSidechainSwitchRect.height() * Ovrin::kSidechainSwitchFrames);
  cairo_t* cr = cairo_create(surface);
  for (int f = 0; f < Ovrin::kSidechainSwitchFrames; ++f)
    paint_switch(cr, static_cast<double>(f * kSidechainSwitchRect.height()), f);
  cairo_destroy(cr);
  const bool ok = write(surface, path);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];

  bool ok = true;
  for (const bool stereo : {false, true}) {
    cairo_surface_t* metal =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPanelWidth, kPanelHeight);
    paint_metal(metal);
    cairo_t* cr = cairo_create(metal);
    paint_title_and_labels(cr,
                           stereo ? "Ovrin Colored Compressor Stereo" : "Ovrin Colored Compressor");
    if (stereo) paint_stereo_additions(cr);
    cairo_destroy(cr);
    ok = write(metal, folder + (stereo ? "/metal-stereo.png" : "/metal.png")) && ok;
    cairo_surface_destroy(metal);
  }
  ok = write_switch(folder + "/sidechain-switch.png") && ok;
  ok = write_meter(folder + "/meter-lit.png") && ok;

  // One-sided: the dots from the start of the travel up to the pointer; the
  // first position has no dot of its own to light, so frame 0 shows none.
  ok = write_strip(folder + "/uni-small.png", 20, [](int k, int f) { return k >= 1 && k <= f; }) &&
       ok;
  // Centred: the dots between 12 o'clock (position 9) and the pointer.
  ok = write_strip(folder + "/bi-small.png", 19,
                   [](int k, int f) { return f >= 9 ? (k >= 9 && k <= f) : (k >= f && k <= 9); }) &&
       ok;
  return ok ? 0 : 1;
}
