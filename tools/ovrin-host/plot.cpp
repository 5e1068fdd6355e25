/*
 * Draws line charts with cairo into one PNG or SVG picture, and writes and reads tables of numbers
 * as CSV. write_picture puts the charts side by side on a white surface and passes draw_chart a
 * left offset for each. draw_chart maps data to pixels and paints grid, frame, labels, series and
 * legend in that order, so later parts cover earlier ones. Cairo hands the finished bytes to
 * write_to_fd, which puts them in the file. Both writers commit their PendingFile as the last
 * step, after every write has succeeded.
 */
#include "plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "audio_file.h"
#include "cli.h"

namespace ovrin_host {

namespace {
// Cairo's stream callback. The closure is the address of an int descriptor, so that int must stay
// alive until cairo has written its last byte.
cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    // A short write is normal and the loop carries on with the rest; zero or an error stops the
    // output, and cairo keeps the status for write_picture to find.
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

std::string tick_text(double value, double step) {
  char text[32];
  // Enough decimals for the step's leading digit: a step of 0.05 gives -log10 = 1.3, rounded up to
  // 2, while steps of 1 and more print whole numbers.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  // Adding up steps can miss zero by a rounding error, which would print as "-0.0"; anything below
  // a millionth of a step becomes plain zero.
  std::snprintf(text, sizeof text, "%.*f", decimals, std::abs(value) < step * 1e-6 ? 0.0 : value);
  return text;
}

void draw_chart(cairo_t* cr, const Chart& chart, double left, double width, double height) {
  const double margin_left = 64, margin_right = 18, margin_top = 40, margin_bottom = 52;
  // The plot area inside the margins. Cairo's y grows downwards, so y0 is the bottom edge and y1
  // the top: a 640 x 480 chart at left 0 spans x 64 to 622 and y 428 to 40.
  const double x0 = left + margin_left, x1 = left + width - margin_right;
  const double y0 = height - margin_bottom, y1 = margin_top;
  // Linear maps from data to pixels. The minimum and maximum of an axis must differ, or these
  // divide by zero. With an x range of 0 to 1 in the area above, 0.5 lands on 64 + 0.5 * 558 =
  // 343.
  const auto sx = [&](double x) {
    return x0 + (x - chart.x_min) / (chart.x_max - chart.x_min) * (x1 - x0);
  };
  const auto sy = [&](double y) {
    return y0 - (y - chart.y_min) / (chart.y_max - chart.y_min) * (y0 - y1);
  };

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_text_extents_t ext;
  // Grid and ticks.
  cairo_set_line_width(cr, 1);
  cairo_set_font_size(cr, 11);
  // Starts at the first multiple of the step inside the range: x_min -50 with step 20 gives
  // ceil(-2.5) * 20 = -40. The step must be above zero for the loop to advance, and the 1e-9 keeps
  // the last line when the sum ends slightly over x_max.
  for (double x = std::ceil(chart.x_min / chart.x_step) * chart.x_step; x <= chart.x_max + 1e-9;
       x += chart.x_step) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    // A line one unit wide centred on a half pixel fills exactly one pixel column; on a whole
    // coordinate it would blur over two.
    cairo_move_to(cr, std::round(sx(x)) + 0.5, y0);
    cairo_line_to(cr, std::round(sx(x)) + 0.5, y1);
    cairo_stroke(cr);
    const std::string t = tick_text(x, chart.x_step);
    cairo_text_extents(cr, t.c_str(), &ext);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, sx(x) - ext.width / 2, y0 + 16);
    cairo_show_text(cr, t.c_str());
  }
  for (double y = std::ceil(chart.y_min / chart.y_step) * chart.y_step; y <= chart.y_max + 1e-9;
       y += chart.y_step) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, x0, std::round(sy(y)) + 0.5);
    cairo_line_to(cr, x1, std::round(sy(y)) + 0.5);
    cairo_stroke(cr);
    const std::string t = tick_text(y, chart.y_step);
    cairo_text_extents(cr, t.c_str(), &ext);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, x0 - ext.width - 6, sy(y) + ext.height / 2);
    cairo_show_text(cr, t.c_str());
  }
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_rectangle(cr, x0 + 0.5, y1 + 0.5, x1 - x0, y0 - y1);
  cairo_stroke(cr);

  // Labels.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 14);
  cairo_text_extents(cr, chart.title.c_str(), &ext);
  cairo_move_to(cr, (x0 + x1) / 2 - ext.width / 2, 24);
  cairo_show_text(cr, chart.title.c_str());
  cairo_set_font_size(cr, 12);
  cairo_text_extents(cr, chart.x_label.c_str(), &ext);
  cairo_move_to(cr, (x0 + x1) / 2 - ext.width / 2, height - 14);
  cairo_show_text(cr, chart.x_label.c_str());
  cairo_text_extents(cr, chart.y_label.c_str(), &ext);
  cairo_save(cr);
  // The start point is set before the rotation, in page coordinates. The text then runs upwards,
  // so it starts half its width below the middle of the axis.
  cairo_move_to(cr, left + 18, (y0 + y1) / 2 + ext.width / 2);
  cairo_rotate(cr, -M_PI / 2);
  cairo_show_text(cr, chart.y_label.c_str());
  cairo_restore(cr);

  // Series, clipped to the plot area, with a legend at the top left.
  cairo_save(cr);
  // The clip lets a series run past the axes without painting over labels or the neighbouring
  // chart. It stays in force for the legend too, until the restore at the end.
  cairo_rectangle(cr, x0, y1, x1 - x0, y0 - y1);
  cairo_clip(cr);
  cairo_set_line_width(cr, 2);
  for (const Series& s : chart.series) {
    cairo_set_source_rgb(cr, s.red, s.green, s.blue);
    const double dash[] = {6, 4};
    // A dash count of 0 means a solid line, so the pattern of one series does not carry over to
    // the next.
    cairo_set_dash(cr, dash, s.dashed ? 2 : 0, 0);
    bool drawing = false;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      // NaN or infinity leaves a gap: the next finite value starts a new piece with a move instead
      // of a line. y must have at least as many entries as x, since x sets the loop's length.
      if (!std::isfinite(s.y[i])) {
        drawing = false;
        continue;
      }
      // Limits values to 1000 data units beyond the axis, so that extreme ones do not become huge
      // coordinates; the clip hides what lies outside.
      const double y = std::clamp(s.y[i], chart.y_min - 1e3, chart.y_max + 1e3);
      if (drawing) {
        cairo_line_to(cr, sx(s.x[i]), sy(y));
      } else {
        cairo_move_to(cr, sx(s.x[i]), sy(y));
        drawing = true;
      }
    }
    cairo_stroke(cr);
  }
  // The last series may have left dashing on; the legend's sample lines are drawn solid.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_font_size(cr, 11);
  double legend_y = y1 + 16;
  for (const Series& s : chart.series) {
    // A series without a label takes no legend row, so the next one moves up.
    if (s.label.empty()) continue;
    cairo_set_source_rgb(cr, s.red, s.green, s.blue);
    cairo_move_to(cr, x0 + 10, legend_y - 4);
    cairo_line_to(cr, x0 + 30, legend_y - 4);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, x0 + 36, legend_y);
    cairo_show_text(cr, s.label.c_str());
    legend_y += 16;
  }
  cairo_restore(cr);
}
}  // namespace

// The comparison is case-sensitive: "curve.PNG" is not accepted.
bool is_picture_path(const std::filesystem::path& path) {
  return path.extension() == ".png" || path.extension() == ".svg";
}

void write_picture(const std::filesystem::path& path, const std::vector<Chart>& charts, int width,
                   int height) {
  if (!is_picture_path(path))
    fail(kExitUsage, "cannot draw " + path.string() + ": name the picture .png or .svg");
  PendingFile file(path);
  // A local copy because write_to_fd needs the address of an int. It outlives the surface, which
  // may still write while it is being finished.
  int fd = file.fd();
  // Two charts of 640 pixels make a picture 1280 wide; chart i starts at i * width.
  const int total = width * static_cast<int>(charts.size());
  const bool svg = path.extension() == ".svg";
  cairo_surface_t* surface =
      svg ? cairo_svg_surface_create_for_stream(write_to_fd, &fd, total, height)
          : cairo_image_surface_create(CAIRO_FORMAT_RGB24, total, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (std::size_t i = 0; i < charts.size(); ++i)
    draw_chart(cr, charts[i], static_cast<double>(i) * width, width, height);
  cairo_destroy(cr);
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (svg) {
    // Finishing makes cairo write out the rest of the SVG, so the status is read after it and
    // before the surface is destroyed. The PNG is encoded from memory in one call, which returns
    // its own status.
    cairo_surface_finish(surface);
    status = cairo_surface_status(surface);
  } else {
    status = cairo_surface_write_to_png_stream(surface, write_to_fd, &fd);
  }
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    fail(kExitFile, "writing " + path.string() + " failed: " + cairo_status_to_string(status));
  file.commit();
}

// Builds the whole text in memory before writing it. A row {1, 0.5} becomes "1.0000,0.5000"; rows
// may differ in length here, but read_csv expects one fixed count.
void write_csv(const std::filesystem::path& path, const std::string& header,
               const std::vector<std::vector<double>>& rows) {
  PendingFile file(path);
  std::string text = header + "\n";
  char cell[48];
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::snprintf(cell, sizeof cell, i ? ",%.4f" : "%.4f", row[i]);
      text += cell;
    }
    text += "\n";
  }
  // One write has to take the whole text: a short count is treated as a failure, just like an
  // error.
  if (::write(file.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    fail(kExitFile, "writing " + path.string() + " failed");
  file.commit();
}

std::vector<std::vector<double>> read_csv(const std::filesystem::path& path, std::size_t columns) {
  require_regular_file(path, "CSV file");
  std::ifstream in(path);
  if (!in) fail(kExitFile, "cannot read " + path.string());
  std::vector<std::vector<double>> rows;
  std::string line;
  std::getline(in, line);  // the header
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    std::vector<double> row;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
      const auto value = parse_number(cell);
      // A cell that is no number ends the row early: with 3 columns, "1,x,3" leaves one number and
      // is refused by the size check below.
      if (!value) break;
      row.push_back(*value);
    }
    if (row.size() != columns)
      fail(kExitFile, path.string() + " line " + std::to_string(number) + ": expected " +
                          std::to_string(columns) + " numbers");
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ovrin_host
