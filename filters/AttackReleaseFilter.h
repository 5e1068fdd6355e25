// Ovrin dynamics: attack/release envelope of a level signal. Two one-pole
// smoothers, chosen per sample: the attack factor while the input is at or
// above the previous output (or the comparison is unordered), the release
// factor while it is below.
//
//   c = x[j] < y[j - 1] ? release : attack
//   y[j] = (1 - c) * x[j] + c * y[j - 1]
//
// The previous output comes from the port's one-frame output history.
// A history that is not finite (after a NaN or infinite input) restarts at 0
// with the next block.
#pragma once

#include "filters/TypedBaseFilter.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Ovrin {
template <typename DataType_>
class AttackReleaseFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  explicit AttackReleaseFilter(std::int32_t channels);
  ~AttackReleaseFilter() override;

  // Factors in [0, 1]: 0 follows the input, 1 holds the output (the default).
  // Apply from the next block.
  void set_attack(DataType attack);
  void set_release(DataType release);
  DataType get_attack() const { return attack_factor; }
  DataType get_release() const { return release_factor; }

 protected:
  void process_block(std::int64_t frames) override;

  DataType attack_factor = 1;
  DataType release_factor = 1;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
AttackReleaseFilter<DataType_>::AttackReleaseFilter(std::int32_t channels)
    : TypedBaseFilter<DataType_>(channels, channels) {
  this->output_history = 1;
}

template <typename DataType_>
AttackReleaseFilter<DataType_>::~AttackReleaseFilter() = default;

template <typename DataType_>
void AttackReleaseFilter<DataType_>::set_attack(DataType attack) {
  if (attack < 0) throw std::out_of_range("Attack factor must be positive value");
  if (attack > 1) throw std::out_of_range("Attack factor must be less than 1");
  attack_factor = attack;
}

template <typename DataType_>
void AttackReleaseFilter<DataType_>::set_release(DataType release) {
  if (release < 0) throw std::out_of_range("Release factor must be positive value");
  if (release > 1) throw std::out_of_range("Release factor must be less than 1");
  release_factor = release;
}

template <typename DataType_>
void AttackReleaseFilter<DataType_>::process_block(std::int64_t frames) {
  const DataType attack = attack_factor;
  const DataType release = release_factor;
  for (std::int32_t port = 0; port < this->input_port_count; ++port) {
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    // A non-finite level (from a NaN or infinite input) would never leave the
    // history; it restarts at 0 as after a rebuild, once per block, so finite
    // signals are untouched.
    DataType previous = std::isfinite(y[-1]) ? y[-1] : DataType(0);
    for (std::int64_t j = 0; j < frames; ++j) {
      const DataType c = x[j] < previous ? release : attack;
      previous = (1 - c) * x[j] + c * previous;
      y[j] = previous;
    }
  }
}

extern template class AttackReleaseFilter<double>;
}  // namespace Ovrin
