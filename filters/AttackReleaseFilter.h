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

#include "filters/PowerFilter.h"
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

  // One channel's envelope over a block, for a loop that computes this
  // filter's block inside its own: given each frame's level in order, it
  // writes the frame's envelope to the output and returns it. Held by value
  // in the loop, its state stays in registers. [graph's thread, in a pass,
  // this filter's buffers ready]
  class BlockEnvelope {
   public:
    DataType operator()(std::int64_t j, DataType level) {
      return y[j] = previous = step(previous, level, factors);
    }

   private:
    friend AttackReleaseFilter;
    BlockEnvelope(DataType* y_, const AttackReleaseFilter& filter)
        : y(y_), previous(AttackReleaseFilter::finite_or_zero(y_[-1])), factors(filter.factors()) {}
    DataType* y;
    DataType previous;
    typename AttackReleaseFilter::Factors factors;
  };
  BlockEnvelope block_envelope() { return BlockEnvelope(this->output_buffers[0], *this); }

 protected:
  void process_block(std::int64_t frames) override;
  // A one-channel envelope of a power estimate with one output runs the
  // estimate's loop and its own as one: the two recursions overlap instead of
  // adding up, the larger part of the detector's cost per sample. The samples
  // are the same, each filter's formula being applied as written.
  BaseFilter* source_computed_inside() override;
  void process_block_with_source(std::int64_t frames) override;

  DataType attack_factor = 1;
  DataType release_factor = 1;

 private:
  // A block's factors, with 1 - c computed once: the same numbers as per
  // sample, but off the envelope's loop-carried path.
  struct Factors {
    DataType attack, one_minus_attack, release, one_minus_release;
  };
  Factors factors() const {
    return {attack_factor, 1 - attack_factor, release_factor, 1 - release_factor};
  }
  // Written as a branch on purpose: it is taken the same way for long runs
  // and predicted, while a select of c (which compilers make of the ternary
  // form) would put the comparison, the select and 1 - c on the loop-carried
  // path and cost about half as much again per sample.
  static DataType step(DataType previous, DataType x, const Factors& f) {
    if (x < previous) return f.one_minus_release * x + f.release * previous;
    return f.one_minus_attack * x + f.attack * previous;
  }

  // The source last looked at, and it as a power estimate (or null); looked
  // up again only when the connection changes.
  const BaseFilter* inspected_source_ = nullptr;
  PowerFilter<DataType>* power_source_ = nullptr;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
AttackReleaseFilter<DataType_>::AttackReleaseFilter(std::int32_t channels)
    : TypedBaseFilter<DataType_>(channels, channels) {
  this->output_history = 1;
  this->may_compute_source_inside = true;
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
  const Factors f = factors();
  for (std::int32_t port = 0; port < this->input_port_count; ++port) {
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    DataType previous = this->finite_or_zero(y[-1]);
    for (std::int64_t j = 0; j < frames; ++j) y[j] = previous = step(previous, x[j], f);
  }
}

template <typename DataType_>
BaseFilter* AttackReleaseFilter<DataType_>::source_computed_inside() {
  const BaseFilter* source = this->connections[0].source;
  if (source != inspected_source_) {  // a set-up change, not a block's
    inspected_source_ = source;
    power_source_ = dynamic_cast<PowerFilter<DataType>*>(this->connections[0].source);
  }
  if (power_source_ == nullptr || power_source_->get_output_port_count() != 1 ||
      this->connections[0].source_port != 0)
    return nullptr;
  return power_source_;
}

template <typename DataType_>
void AttackReleaseFilter<DataType_>::process_block_with_source(std::int64_t frames) {
  power_source_->process_levels(frames, block_envelope());
}

extern template class AttackReleaseFilter<double>;
}  // namespace Ovrin
