/*
 * Keeps a parameter's plain value in a relaxed atomic and converts it to and from normalised form
 * and text. The range, shape and precision are ordinary fields that the conversions read without a
 * lock, so declaring must finish before other threads use the object. Both setters limit a value
 * to the range before storing it, so readers need no check of their own.
 */
#include "framework/core/Parameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace OvrinPlug {
namespace {

// A NaN never equals its own floor, so without the finite check it would count up to 6.
int precision_of(double step) {
  int count = 0;
  if (!std::isfinite(step)) return count;
  while (count < 6 && step != std::floor(step)) {
    step *= 10.0;
    ++count;
  }
  return count;
}

}  // namespace

void Parameter::declare(std::string name, double default_value, double min, double max, double step,
                        std::string label, double shape) {
  name_ = std::move(name);
  label_ = std::move(label);
  min_ = min;
  step_ = step;
  // With min 0, max 0 and step 1, the stored maximum becomes 1.
  max_ = std::max(max, min + step);
  display_precision_ = precision_of(step);
  set_shape(shape);
  declared_ = true;
  // Clamping reads the new limits, so they must be stored first.
  default_ = clamp(default_value);
  value_.store(default_, std::memory_order_relaxed);
}

void Parameter::set_shape(double shape) {
  if (std::isfinite(shape) && shape > 0.0) shape_ = shape;
}

double Parameter::clamp(double plain) const {
  // A NaN would pass through both comparisons below unchanged.
  if (std::isnan(plain)) return min_;
  return std::min(std::max(plain, min_), max_);
}

void Parameter::set_value(double plain) {
  if (std::isnan(plain)) return;
  value_.store(clamp(plain), std::memory_order_relaxed);
}

void Parameter::set_normalized(double normalized) {
  if (std::isnan(normalized)) return;
  value_.store(from_normalized(normalized), std::memory_order_relaxed);
}

double Parameter::from_normalized(double normalized) const {
  const double n = std::isnan(normalized) ? 0.0 : std::min(std::max(normalized, 0.0), 1.0);
  // With range 0 to 100 and shape 2, 0.5 gives 0.25 * 100 = 25.
  const double plain = min_ + std::pow(n, shape_) * (max_ - min_);
  // Rounding in the sum could land just above the maximum.
  return std::min(plain, max_);
}

double Parameter::to_normalized(double plain) const {
  const double range = max_ - min_;
  // An empty range would divide by zero below.
  if (!(range > 0.0)) return 0.0;
  const double n = (clamp(plain) - min_) / range;
  return std::pow(n, 1.0 / shape_);
}

int Parameter::format(double plain, char* out, std::size_t size) const {
  if (display_precision_ == 0) {
    // Truncated toward zero; the range check keeps the conversion defined.
    const double t = std::trunc(plain);
    const int whole = (t >= -2147483648.0 && t <= 2147483647.0) ? static_cast<int>(t) : 0;
    return std::snprintf(out, size, "%d", whole);
  }
  return std::snprintf(out, size, "%.*f", display_precision_, plain);
}

bool Parameter::parse(const char* text, double& plain) const {
  if (text == nullptr) return false;
  const char* first = text;
  while (*first == ' ' || *first == '\t') ++first;
  if (*first == '+') ++first;  // from_chars takes '-' but not '+'
  const char* last = first + std::strlen(first);
  double number = 0.0;
  // Parsing stops at the first character that doesn't fit, so "12 dB" reads as 12.
  const auto [end, error] = std::from_chars(first, last, number, std::chars_format::general);
  // Numbers too large or too small for a double are refused rather than guessed.
  if (end == first || error != std::errc{} || std::isnan(number)) return false;
  plain = clamp(number);
  return true;
}

}  // namespace OvrinPlug
