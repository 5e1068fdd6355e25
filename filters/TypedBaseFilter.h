// Ovrin processing graph: per-port sample buffers with history, and conversion
// of source samples into the filter's sample type.
//
// Every output port owns a buffer that `process_block` writes; every input port
// reads either its source's output buffer in place (same sample type and enough
// history there) or a buffer of its own into which the source's block is
// converted. Each buffer keeps `history` samples in front of frame 0 holding the
// end of the previous blocks, so recursive filters read their past there.
//
// Buffers only grow: once the longest block has been seen, a pass allocates
// nothing. `rebuild` and a port-count change release them (histories restart
// at zero). An allocation that cannot be satisfied throws std::bad_alloc and
// leaves the port's previous buffer in place.
#pragma once

#include "filters/BaseFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace Ovrin {
// Sample type codes, as returned by `type_code`.
template <typename Sample>
struct SampleTypeCode;
template <>
struct SampleTypeCode<std::int16_t> {
  static constexpr std::int32_t value = 0;
};
template <>
struct SampleTypeCode<std::int32_t> {
  static constexpr std::int32_t value = 1;
};
template <>
struct SampleTypeCode<std::int64_t> {
  static constexpr std::int32_t value = 2;
};
template <>
struct SampleTypeCode<float> {
  static constexpr std::int32_t value = 3;
};
template <>
struct SampleTypeCode<double> {
  static constexpr std::int32_t value = 4;
};

template <typename DataType_>
class TypedBaseFilter : public BaseFilter {
 public:
  using DataType = DataType_;

  TypedBaseFilter(std::int32_t input_port_count, std::int32_t output_port_count);
  ~TypedBaseFilter() override;

  // Keeps the buffers when the count is unchanged; otherwise releases that side's.
  void set_input_port_count(std::int32_t count) override;
  void set_output_port_count(std::int32_t count) override;
  void rebuild() override;
  // [real-time] Zeros every history this filter owns, and the end of the last
  // block that would become history, in place: the next block starts from the
  // past a `rebuild` leaves, but no buffer is released and nothing allocated.
  void clear_histories();

  // Frame 0 of the current block of an output port (history before it).
  const DataType* get_output_buffer(std::int32_t port) const {
    return output_buffers[static_cast<std::size_t>(port)];
  }
  // The same, to write: for the caller of a ready_pass, which computes the
  // block in place of process_block. [graph's thread, after the ready_pass]
  DataType* block_output(std::int32_t port) {
    return output_buffers[static_cast<std::size_t>(port)];
  }

  // destination[k] = conversion of source[offset + k * stride] for k < count.
  // Integers map full scale to [-1, 1); floats are widened; doubles copied.
  static void convert_samples(const std::int16_t* source, DataType* destination, std::int64_t count,
                              std::int32_t offset,
                              std::int32_t stride) requires std::is_floating_point_v<DataType>;
  static void convert_samples(const std::int32_t* source, DataType* destination, std::int64_t count,
                              std::int32_t offset,
                              std::int32_t stride) requires std::is_floating_point_v<DataType>;
  static void convert_samples(const std::int64_t* source, DataType* destination, std::int64_t count,
                              std::int32_t offset,
                              std::int32_t stride) requires std::is_floating_point_v<DataType>;
  static void convert_samples(const float* source, DataType* destination, std::int64_t count,
                              std::int32_t offset,
                              std::int32_t stride) requires std::is_floating_point_v<DataType>;
  static void convert_samples(const double* source, DataType* destination, std::int64_t count,
                              std::int32_t offset,
                              std::int32_t stride) requires std::is_floating_point_v<DataType>;

 protected:
  // The history a recursive filter's block starts from: one that is not
  // finite (after a NaN or infinite input) would stay for ever (m * inf and
  // m * NaN never decay), holding the output long after the input is clean
  // again, so it restarts at 0, as after a rebuild. Once per block, outside
  // the sample loop, so finite signals are untouched.
  static DataType finite_or_zero(DataType history) {
    return std::isfinite(history) ? history : DataType{};
  }

  void process_block(std::int64_t frames) override;
  void ready_buffers(std::int64_t input_frames, std::int64_t frames) override;
  void ready_recorded_buffers(std::int64_t frames) override;

  std::vector<std::unique_ptr<DataType[]>> input_storage;
  std::vector<DataType*> input_buffers;
  std::vector<std::int64_t> input_sizes;
  // Per input port read in place, where its source keeps the block's pointer
  // (an element of the source's output_buffers); null for a port converted
  // into storage of its own. Set by every walk, read by replays: the element
  // moves only with changes that make the next pull walk again.
  std::vector<DataType* const*> input_slots;
  std::vector<std::unique_ptr<DataType[]>> output_storage;
  std::vector<DataType*> output_buffers;
  std::vector<std::int64_t> output_sizes;

 private:
  // Makes `storage`/`buffer` hold `frames` frames after `history` past samples,
  // moving the end of the previous block (`last_frames` long) into the history.
  static void reserve(std::unique_ptr<DataType[]>& storage, DataType*& buffer, std::int64_t& size,
                      std::int64_t history, std::int64_t last_frames, std::int64_t frames);
  // Where each input port is read: in place (input_slots) or converted.
  void find_input_slots();
  // Makes the input blocks readable for `frames` input frames.
  void read_inputs(std::int64_t frames);
  // Makes the output blocks writable for `frames` output frames.
  void reserve_outputs(std::int64_t frames);
  void convert_from(const BaseFilter& source, std::int32_t source_port, DataType* destination,
                    std::int64_t frames) const;

  // Lengths of the previous block on each side: the history is its end.
  std::int64_t last_input_frames = 0;
  std::int64_t last_output_frames = 0;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
TypedBaseFilter<DataType_>::TypedBaseFilter(std::int32_t input_port_count_,
                                            std::int32_t output_port_count_)
    : BaseFilter(input_port_count_, output_port_count_, SampleTypeCode<DataType_>::value),
      input_storage(static_cast<std::size_t>(input_port_count_)),
      input_buffers(static_cast<std::size_t>(input_port_count_), nullptr),
      input_sizes(static_cast<std::size_t>(input_port_count_), 0),
      input_slots(static_cast<std::size_t>(input_port_count_), nullptr),
      output_storage(static_cast<std::size_t>(output_port_count_)),
      output_buffers(static_cast<std::size_t>(output_port_count_), nullptr),
      output_sizes(static_cast<std::size_t>(output_port_count_), 0) {}

template <typename DataType_>
TypedBaseFilter<DataType_>::~TypedBaseFilter() = default;

template <typename DataType_>
void TypedBaseFilter<DataType_>::set_input_port_count(std::int32_t count) {
  if (count == input_port_count) return;
  BaseFilter::set_input_port_count(count);
  const auto n = static_cast<std::size_t>(count);
  input_storage.clear();
  input_storage.resize(n);
  input_buffers.assign(n, nullptr);
  input_sizes.assign(n, 0);
  input_slots.assign(n, nullptr);
  last_input_frames = 0;
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::set_output_port_count(std::int32_t count) {
  if (count == output_port_count) return;
  BaseFilter::set_output_port_count(count);
  const auto n = static_cast<std::size_t>(count);
  output_storage.clear();
  output_storage.resize(n);
  output_buffers.assign(n, nullptr);
  output_sizes.assign(n, 0);
  last_output_frames = 0;
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::rebuild() {
  const auto inputs = static_cast<std::size_t>(input_port_count);
  const auto outputs = static_cast<std::size_t>(output_port_count);
  input_storage.clear();
  input_storage.resize(inputs);
  input_buffers.assign(inputs, nullptr);
  input_sizes.assign(inputs, 0);
  input_slots.assign(inputs, nullptr);
  output_storage.clear();
  output_storage.resize(outputs);
  output_buffers.assign(outputs, nullptr);
  output_sizes.assign(outputs, 0);
  last_input_frames = 0;
  last_output_frames = 0;
  BaseFilter::rebuild();
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::clear_histories() {
  // An input read in place points into its source's buffer, which the source
  // clears itself.
  for (std::size_t port = 0; port < input_buffers.size(); ++port)
    if (input_storage[port] != nullptr &&
        input_buffers[port] == input_storage[port].get() + input_history)
      std::fill_n(input_buffers[port] - input_history, input_history + last_input_frames,
                  DataType{});
  for (std::size_t port = 0; port < output_buffers.size(); ++port)
    if (output_storage[port] != nullptr)
      std::fill_n(output_buffers[port] - output_history, output_history + last_output_frames,
                  DataType{});
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::process_block(std::int64_t) {}

template <typename DataType_>
void TypedBaseFilter<DataType_>::reserve(std::unique_ptr<DataType[]>& storage, DataType*& buffer,
                                         std::int64_t& size, std::int64_t history,
                                         std::int64_t last_frames, std::int64_t frames) {
  if (size < frames) {
    // Sizes that do not fit the platform's size type become a request that fails.
    constexpr auto max_count =
        static_cast<std::int64_t>(std::numeric_limits<std::size_t>::max() / sizeof(DataType));
    if (frames > max_count - history) throw std::bad_alloc();
    std::unique_ptr<DataType[]> grown(new DataType[static_cast<std::size_t>(history + frames)]);
    if (size == 0)
      std::fill_n(grown.get(), history, DataType{});
    else
      std::copy_n(buffer + last_frames - history, history, grown.get());
    storage = std::move(grown);
    buffer = storage.get() + history;
    size = frames;
  } else if (buffer != nullptr && history > 0) {
    // The source index lies `last_frames` above the destination, so an
    // ascending copy reads every sample before it is overwritten.
    DataType* from = buffer + last_frames - history;
    DataType* to = buffer - history;
    for (std::int64_t k = 0; k < history; ++k) to[k] = from[k];
  }
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::ready_buffers(std::int64_t input_frames, std::int64_t frames) {
  find_input_slots();
  read_inputs(input_frames);
  reserve_outputs(frames);
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::ready_recorded_buffers(std::int64_t frames) {
  read_inputs(frames);
  reserve_outputs(frames);
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::reserve_outputs(std::int64_t frames) {
  for (std::size_t port = 0; port < output_buffers.size(); ++port)
    reserve(output_storage[port], output_buffers[port], output_sizes[port], output_history,
            last_output_frames, frames);
  last_output_frames = frames;
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::find_input_slots() {
  for (std::size_t port = 0; port < input_buffers.size(); ++port) {
    const Connection& connection = connections[port];
    const BaseFilter& source = *connection.source;
    // Zero copy where the source keeps at least the history this port needs.
    input_slots[port] = input_history <= source.get_output_history() &&
                                source.type_code() == SampleTypeCode<DataType>::value
                            ? &static_cast<const TypedBaseFilter&>(source)
                                   .output_buffers[static_cast<std::size_t>(connection.source_port)]
                            : nullptr;
  }
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::read_inputs(std::int64_t frames) {
  bool copied = false;
  for (std::size_t port = 0; port < input_buffers.size(); ++port) {
    if (DataType* const* slot = input_slots[port]) {
      input_buffers[port] = *slot;
      continue;
    }
    const Connection& connection = connections[port];
    reserve(input_storage[port], input_buffers[port], input_sizes[port], input_history,
            last_input_frames, frames);
    convert_from(*connection.source, connection.source_port, input_buffers[port], frames);
    copied = true;
  }
  if (copied) last_input_frames = frames;
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::convert_from(const BaseFilter& source, std::int32_t source_port,
                                              DataType* destination, std::int64_t frames) const {
  if (source.type_code() == type_code()) {
    std::copy_n(static_cast<const TypedBaseFilter&>(source).get_output_buffer(source_port), frames,
                destination);
    return;
  }
  if constexpr (!std::is_floating_point_v<DataType>) {
    throw std::runtime_error("Sample type conversion into an integer filter is not supported");
  } else {
    switch (source.type_code()) {
      case 0:
        convert_samples(static_cast<const TypedBaseFilter<std::int16_t>&>(source).get_output_buffer(
                            source_port),
                        destination, frames, 0, 1);
        break;
      case 1:
        convert_samples(static_cast<const TypedBaseFilter<std::int32_t>&>(source).get_output_buffer(
                            source_port),
                        destination, frames, 0, 1);
        break;
      case 2:
        convert_samples(static_cast<const TypedBaseFilter<std::int64_t>&>(source).get_output_buffer(
                            source_port),
                        destination, frames, 0, 1);
        break;
      case 3:
        convert_samples(
            static_cast<const TypedBaseFilter<float>&>(source).get_output_buffer(source_port),
            destination, frames, 0, 1);
        break;
      default:
        convert_samples(
            static_cast<const TypedBaseFilter<double>&>(source).get_output_buffer(source_port),
            destination, frames, 0, 1);
        break;
    }
  }
}

namespace detail {
template <typename DataType, typename Source, typename Convert>
void convert_strided(const Source* source, DataType* destination, std::int64_t count,
                     std::int32_t offset, std::int32_t stride, Convert convert) {
  for (std::int64_t k = 0; k < count; ++k)
    destination[k] = static_cast<DataType>(convert(source[offset + k * stride]));
}
}  // namespace detail

template <typename DataType_>
void TypedBaseFilter<DataType_>::convert_samples(
    const std::int16_t* source, DataType* destination, std::int64_t count, std::int32_t offset,
    std::int32_t stride) requires std::is_floating_point_v<DataType> {
  detail::convert_strided(source, destination, count, offset, stride, [](std::int16_t x) {
    return static_cast<double>(x) * 0.000030517578125;
  });
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::convert_samples(
    const std::int32_t* source, DataType* destination, std::int64_t count, std::int32_t offset,
    std::int32_t stride) requires std::is_floating_point_v<DataType> {
  detail::convert_strided(source, destination, count, offset, stride, [](std::int32_t x) {
    return static_cast<double>(x) * 4.656612873077393e-10;
  });
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::convert_samples(
    const std::int64_t* source, DataType* destination, std::int64_t count, std::int32_t offset,
    std::int32_t stride) requires std::is_floating_point_v<DataType> {
  // -2^63 is exact in double; dividing by it and negating scales by 2^-63.
  detail::convert_strided(source, destination, count, offset, stride, [](std::int64_t x) {
    return -(static_cast<double>(x) / -9223372036854775808.0);
  });
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::convert_samples(
    const float* source, DataType* destination, std::int64_t count, std::int32_t offset,
    std::int32_t stride) requires std::is_floating_point_v<DataType> {
  detail::convert_strided(source, destination, count, offset, stride,
                          [](float x) { return static_cast<double>(x); });
}

template <typename DataType_>
void TypedBaseFilter<DataType_>::convert_samples(
    const double* source, DataType* destination, std::int64_t count, std::int32_t offset,
    std::int32_t stride) requires std::is_floating_point_v<DataType> {
  if (count <= 0) return;
  if constexpr (std::is_same_v<DataType, double>) {
    if (stride == 1) {
      std::memcpy(destination, source + offset, static_cast<std::size_t>(count) * sizeof(double));
      return;
    }
  }
  detail::convert_strided(source, destination, count, offset, stride, [](double x) { return x; });
}

extern template class TypedBaseFilter<double>;
}  // namespace Ovrin
