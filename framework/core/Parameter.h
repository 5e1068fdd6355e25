// One continuous plug-in parameter: its declaration, its current plain value and
// the shaped mapping between plain values and the normalised [0, 1] values that
// hosts and controls exchange.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace OvrinPlug {

class Parameter {
 public:
  Parameter() = default;
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  // [main-thread & creating] Declares a continuous parameter. The stored
  // maximum is the larger of `max` and `min + step`; value and default become
  // `default_value`, clamped into the range. A shape of 0 (or one that is not
  // a positive finite number) keeps the current shape (1.0 at first).
  void declare(std::string name, double default_value, double min, double max, double step,
               std::string label, double shape = 1.0);

  // [main-thread & creating] Exponent of the normalised mapping; ignored
  // unless positive and finite.
  void set_shape(double shape);

  const std::string& name() const { return name_; }
  const std::string& label() const { return label_; }
  double min() const { return min_; }
  double max() const { return max_; }
  double step() const { return step_; }
  double default_value() const { return default_; }
  double shape() const { return shape_; }
  // Decimals shown: the number of times the step is multiplied by 10 until it is
  // whole, at most 6 (0.1 -> 1, 0.01 -> 2, 1 -> 0).
  int display_precision() const { return display_precision_; }
  bool declared() const { return declared_; }

  // [any-thread] The current plain value, always inside [min, max].
  double value() const { return value_.load(std::memory_order_relaxed); }
  // [any-thread; under the instance mutex when it must agree with the plug-in's
  // own state] Clamps into [min, max]; a NaN leaves the value unchanged.
  void set_value(double plain);
  // [any-thread] The current value in normalised form.
  double normalized() const { return to_normalized(value()); }
  // [any-thread; see set_value] Sets the value from a normalised one, which is
  // first clamped into [0, 1]; a NaN leaves the value unchanged.
  void set_normalized(double normalized);

  // Pure conversions. Normalised n -> min + n^shape * (max - min), capped at max;
  // n is clamped into [0, 1] first and a NaN counts as 0. Plain v -> clamped
  // into [min, max], then ((v - min) / (max - min))^(1 / shape); a NaN counts
  // as the minimum. Continuous values are never rounded to the step.
  double from_normalized(double normalized) const;
  double to_normalized(double plain) const;
  double clamp(double plain) const;

  // Writes the display text of a plain value, "%.*f" with display_precision
  // decimals (an integer when the precision is 0), into `out` (always
  // terminated when size > 0). Returns the text length, as snprintf does.
  int format(double plain, char* out, std::size_t size) const;
  // Reads a decimal number (its leading numeric part, blanks allowed before it)
  // and clamps it into the range. False when the text holds no number.
  bool parse(const char* text, double& plain) const;

 private:
  std::string name_;
  std::string label_;
  double min_ = 0.0;
  double max_ = 1.0;
  double step_ = 0.0;
  double default_ = 0.0;
  double shape_ = 1.0;
  int display_precision_ = 0;
  bool declared_ = false;
  std::atomic<double> value_{0.0};
};

}  // namespace OvrinPlug
