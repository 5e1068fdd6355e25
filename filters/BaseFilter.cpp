#include "filters/BaseFilter.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace Ovrin {
namespace {
std::atomic<std::uint64_t> next_number{1};  // 0 stands for no pass yet
}  // namespace

BaseFilter::BaseFilter(std::int32_t input_port_count_, std::int32_t output_port_count_,
                       std::int32_t type_code)
    : input_port_count(input_port_count_),
      output_port_count(output_port_count_),
      connections(static_cast<std::size_t>(input_port_count_)),
      number_(next_number.fetch_add(1, std::memory_order_relaxed)),
      type_code_(type_code) {}

BaseFilter::~BaseFilter() = default;

void BaseFilter::set_input_port_count(std::int32_t count) {
  connections.resize(static_cast<std::size_t>(count));
  input_port_count = count;
  wiring_changed();
}

void BaseFilter::set_output_port_count(std::int32_t count) {
  output_port_count = count;
  wiring_changed();
}

void BaseFilter::rebuild() {
  wiring_changed();
  on_setup();
}

void BaseFilter::on_setup() {}

void BaseFilter::connect_input(std::int32_t input_port, BaseFilter* source,
                               std::int32_t source_port) {
  if (source_port < 0 || source_port >= source->output_port_count)
    throw std::runtime_error("Output port does not exist for this filter");
  if (input_port < 0 || input_port >= input_port_count)
    throw std::runtime_error("Input port doesn't exist for this filter");
  connections[static_cast<std::size_t>(input_port)] = Connection{source_port, source};
  wiring_changed();
  if (source->output_rate != input_rate)
    throw std::runtime_error(
        "Input sample rate from this filter must be equal to the output sample rate of the "
        "connected filter");
}

void BaseFilter::set_input_rate(std::int32_t rate) {
  input_rate = rate;
  if (output_rate == 0) output_rate = rate;
  rebuild();
}

void BaseFilter::set_output_rate(std::int32_t rate) {
  output_rate = rate;
  rebuild();
}

void BaseFilter::process(std::int64_t frames) { pull(frames, false); }

void BaseFilter::ready_pass(std::int64_t frames) { pull(frames, true); }

void BaseFilter::pull(std::int64_t frames, bool sources_only) {
  if (frames == 0) return;
  if (recording_holds()) {
    if (replayable_)
      replay(frames, sources_only);
    else
      process_if_pending(frames, number_, ++passes, false, nullptr, sources_only);
    return;
  }
  // A walk that throws leaves no whole recording, so the next pull walks
  // again and meets the same error. Both kinds of pull walk alike, so one
  // recording serves either.
  recorded_whole_ = false;
  recorded_.clear();
  process_if_pending(frames, number_, ++passes, false, &recorded_, sources_only);
  recorded_whole_ = true;
  replayable_ = true;
  for (Step& step : recorded_) {
    step.wiring = step.filter->wiring_;
    if (step.filter->input_rate != step.filter->output_rate) replayable_ = false;
  }
}

bool BaseFilter::recording_holds() const {
  if (!recorded_whole_) return false;
  for (auto step = recorded_.rbegin(); step != recorded_.rend(); ++step)
    if (step->filter->wiring_ != step->wiring) return false;
  return true;
}

void BaseFilter::replay(std::int64_t frames, bool sources_only) {
  // The walk's own order and calls, without the questions it asked to find
  // them: at equal rates every filter gets the sink's frame count.
  for (const Step& step : recorded_) {
    BaseFilter& filter = *step.filter;
    filter.ready_recorded_buffers(frames);
    if (sources_only && filter.input_port_count > 0) continue;
    if (step.kind == Step::kBlock)
      filter.process_block(frames);
    else if (step.kind == Step::kBlockWithSource)
      filter.process_block_with_source(frames);
  }
}

void BaseFilter::process_if_pending(std::int64_t frames, std::uint64_t sink, std::uint64_t pass,
                                    bool block_by_consumer, std::vector<Step>* record,
                                    bool sources_only) {
  if (frames == 0) return;
  // Checked before the pass so that a misconfigured sink fails even when it
  // has already run in this pass.
  if (output_rate == 0)
    throw std::runtime_error(
        "Output sampling rate is 0, must be non 0 to compute the needed size for filters "
        "processing");
  if (ran_in(sink, pass)) return;

  // Equal rates (every filter of a plain graph) skip the 64-bit division, a
  // good part of a small block's cost.
  const std::int64_t input_frames =
      input_rate == output_rate
          ? frames
          : static_cast<std::int64_t>(input_rate) * frames / static_cast<std::int64_t>(output_rate);

  BaseFilter* const inner =
      may_compute_source_inside && !block_by_consumer ? inner_source(sink, pass) : nullptr;
  for (std::int32_t port = 0; port < input_port_count; ++port) {
    BaseFilter* const source = connections[static_cast<std::size_t>(port)].source;
    if (source == nullptr)
      throw std::runtime_error("Input port " + std::to_string(port) + " is not connected");
    source->process_if_pending(input_frames, sink, pass, source == inner, record, sources_only);
  }

  ready_buffers(input_frames, frames);
  last_sink = sink;
  last_pass = pass;
  if (record != nullptr)
    record->push_back({this,
                       block_by_consumer  ? Step::kBuffersOnly
                       : inner != nullptr ? Step::kBlockWithSource
                                          : Step::kBlock,
                       0});
  if (block_by_consumer || (sources_only && input_port_count > 0)) return;
  if (inner != nullptr)
    process_block_with_source(frames);
  else
    process_block(frames);
}

BaseFilter* BaseFilter::inner_source(std::uint64_t sink, std::uint64_t pass) {
  if (input_port_count != 1) return nullptr;
  BaseFilter* source = source_computed_inside();
  // The source's block must be written where this filter reads it (no
  // conversion, enough history), at the same rate, and not be done already.
  if (source == nullptr || source != connections[0].source || source->ran_in(sink, pass) ||
      source->type_code_ != type_code_ || input_history > source->output_history ||
      source->input_rate != source->output_rate || input_rate != output_rate)
    return nullptr;
  return source;
}
}  // namespace Ovrin
