// Small filters for driving and observing a graph in tests.
#pragma once

#include "filters/TypedBaseFilter.h"

#include <cstdint>
#include <vector>

namespace OvrinTest {
// A source of `outputs` ports that plays `samples` (port p gets sample + p),
// continuing where the previous block stopped; counts its blocks.
template <typename Sample = double>
class SequenceSource : public Ovrin::TypedBaseFilter<Sample> {
 public:
  explicit SequenceSource(std::vector<Sample> samples_, std::int32_t outputs = 1,
                          std::int64_t history = 0)
      : Ovrin::TypedBaseFilter<Sample>(0, outputs), samples(std::move(samples_)) {
    this->output_history = history;
  }
  int blocks = 0;
  std::vector<std::int64_t> requested;
  // Plays `samples_` from their start on the next block.
  void reload(std::vector<Sample> samples_) {
    samples = std::move(samples_);
    position = 0;
  }

 protected:
  void process_block(std::int64_t frames) override {
    ++blocks;
    requested.push_back(frames);
    for (std::int32_t port = 0; port < this->output_port_count; ++port)
      for (std::int64_t k = 0; k < frames; ++k) {
        const auto at = static_cast<std::size_t>(position + k);
        this->output_buffers[static_cast<std::size_t>(port)][k] = static_cast<Sample>(
            (at < samples.size() ? samples[at] : Sample{}) + static_cast<Sample>(port));
      }
    position += frames;
  }

 private:
  std::vector<Sample> samples;
  std::int64_t position = 0;
};

// A double filter that records what it sees of its inputs and of its own output
// history, and outputs the sum of its inputs.
class Recorder : public Ovrin::TypedBaseFilter<double> {
 public:
  Recorder(std::int32_t inputs, std::int32_t outputs, std::int64_t in_history = 0,
           std::int64_t out_history = 0)
      : TypedBaseFilter<double>(inputs, outputs) {
    input_history = in_history;
    output_history = out_history;
  }
  int blocks = 0;
  std::vector<double> seen;                 // input 0, all blocks, history included
  std::vector<double> output_history_seen;  // output 0's history at each block
  const double* input_pointer(std::int32_t port) const {
    return input_buffers[static_cast<std::size_t>(port)];
  }
  bool has_input_storage(std::int32_t port) const {
    return input_storage[static_cast<std::size_t>(port)] != nullptr;
  }
  std::int32_t connected_port(std::int32_t port) const {
    return connections[static_cast<std::size_t>(port)].source_port;
  }
  const Ovrin::BaseFilter* connected_source(std::int32_t port) const {
    return connections[static_cast<std::size_t>(port)].source;
  }

 protected:
  void process_block(std::int64_t frames) override {
    ++blocks;
    const std::int64_t input_frames = input_rate * frames / output_rate;
    if (input_port_count > 0)
      for (std::int64_t k = -input_history; k < input_frames; ++k)
        seen.push_back(input_buffers[0][k]);
    if (output_port_count > 0)
      for (std::int64_t k = -output_history; k < 0; ++k)
        output_history_seen.push_back(output_buffers[0][k]);
    for (std::int32_t out = 0; out < output_port_count; ++out)
      for (std::int64_t k = 0; k < frames; ++k) {
        double sum = 0;
        if (k >= input_frames) break;
        for (std::int32_t in = 0; in < input_port_count; ++in)
          sum += input_buffers[static_cast<std::size_t>(in)][k];
        output_buffers[static_cast<std::size_t>(out)][k] = sum;
      }
  }
};

// Sets both rates of every filter given.
template <typename... Filters>
void set_rates(std::int32_t rate, Filters&... filters) {
  ((filters.set_input_rate(rate), filters.set_output_rate(rate)), ...);
}
}  // namespace OvrinTest
