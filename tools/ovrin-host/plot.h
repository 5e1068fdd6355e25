// Line charts drawn with cairo, written as PNG or SVG (by the extension).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ovrin_host {

struct Series {
  std::string label;
  std::vector<double> x, y;
  double red = 0, green = 0, blue = 0;
  bool dashed = false;
};

struct Chart {
  std::string title, x_label, y_label;
  double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
  double x_step = 0.1, y_step = 0.1;  // grid spacing
  std::vector<Series> series;
};

// True for the extensions write_picture understands (.png, .svg).
bool is_picture_path(const std::filesystem::path& path);
// Charts side by side, each `width` x `height` pixels, through a PendingFile.
void write_picture(const std::filesystem::path& path, const std::vector<Chart>& charts,
                   int width = 640, int height = 480);
// The numbers of a picture: a header line, then one line of comma-separated
// values (four decimals) per row, through a PendingFile.
void write_csv(const std::filesystem::path& path, const std::string& header,
               const std::vector<std::vector<double>>& rows);
// The rows of such a file (the header skipped); kExitFile when it cannot be
// read or a line holds something other than `columns` numbers.
std::vector<std::vector<double>> read_csv(const std::filesystem::path& path, std::size_t columns);

}  // namespace ovrin_host
