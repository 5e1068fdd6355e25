// Ovrin processing graph: source and sink over caller-owned sample arrays.
//
// `InPointerFilter` offers one channel of a caller's array on each output port;
// `OutPointerFilter` writes the block of each input port into one channel of a
// caller's array. An array is planar (all frames of channel 0, then channel 1,
// ...) or interleaved (all channels of frame 0, then frame 1, ...). Both keep a
// position so that one array can be streamed through the graph in several
// blocks. Frames beyond the end of the array read as silence (source) or are
// dropped (sink): nothing is ever read or written outside it.
//
// The caller keeps the array valid, and unmodified while a pass runs, until
// the next `set_buffer` or until it stops calling `process`.
#pragma once

#include "filters/TypedBaseFilter.h"

#include <algorithm>
#include <cstdint>

namespace Ovrin {
// Source: no input ports, `channel_count` output ports, no history.
template <typename DataType_>
class InPointerFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  // Dimensions in memory order, outer first: planar (channels, frames),
  // interleaved (frames, channels).
  InPointerFilter(const DataType* array, std::int32_t outer, std::int64_t inner, bool interleaved);
  ~InPointerFilter() override;

  // Attaches another array of `frames` frames and rewinds to its frame 0.
  void set_buffer(const DataType* array, std::int64_t frames);

 protected:
  void process_block(std::int64_t frames) override;

  std::int64_t position = 0;
  const DataType* array;
  std::int64_t array_frames;
  std::int32_t channel_count;
  bool interleaved;
};

// Sink: `channel_count` input ports, no output ports.
template <typename DataType_>
class OutPointerFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  OutPointerFilter(DataType* array, std::int32_t outer, std::int64_t inner, bool interleaved);
  ~OutPointerFilter() override;

  void set_buffer(DataType* array, std::int64_t frames);

 protected:
  void process_block(std::int64_t frames) override;

  std::int64_t position = 0;
  DataType* array;
  std::int64_t array_frames;
  std::int32_t channel_count;
  bool interleaved;
};

// ---------------------------------------------------------------------------
// Implementation

namespace detail {
inline std::int32_t channels_of(std::int32_t outer, std::int64_t inner, bool interleaved) {
  return interleaved ? static_cast<std::int32_t>(inner) : outer;
}
inline std::int64_t frames_of(std::int32_t outer, std::int64_t inner, bool interleaved) {
  return interleaved ? outer : inner;
}
// Frames of a block of `frames` that still fall inside the array.
inline std::int64_t frames_inside(std::int64_t array_frames, std::int64_t position,
                                  std::int64_t frames) {
  return std::clamp<std::int64_t>(array_frames - position, 0, frames);
}
}  // namespace detail

template <typename DataType_>
InPointerFilter<DataType_>::InPointerFilter(const DataType* array_, std::int32_t outer,
                                            std::int64_t inner, bool interleaved_)
    : TypedBaseFilter<DataType_>(0, detail::channels_of(outer, inner, interleaved_)),
      array(array_),
      array_frames(detail::frames_of(outer, inner, interleaved_)),
      channel_count(detail::channels_of(outer, inner, interleaved_)),
      interleaved(interleaved_) {}

template <typename DataType_>
InPointerFilter<DataType_>::~InPointerFilter() = default;

template <typename DataType_>
void InPointerFilter<DataType_>::set_buffer(const DataType* array_, std::int64_t frames) {
  array = array_;
  array_frames = frames;
  position = 0;
}

template <typename DataType_>
void InPointerFilter<DataType_>::process_block(std::int64_t frames) {
  const std::int64_t inside = detail::frames_inside(array_frames, position, frames);
  for (std::int32_t c = 0; c < channel_count; ++c) {
    const auto port = static_cast<std::size_t>(c);
    if (!interleaved && inside == frames && this->output_history == 0) {
      // The block lies whole in the caller's array: consumers read it there
      // rather than a copy. Without history nothing ever writes through this
      // pointer, and the array stays valid and unmodified while the pass runs.
      this->output_buffers[port] = const_cast<DataType*>(array + c * array_frames + position);
      continue;
    }
    // The port may still point into an earlier array; the pass reserved the
    // storage for this block.
    DataType* out = this->output_storage[port].get() + this->output_history;
    this->output_buffers[port] = out;
    if (interleaved)
      for (std::int64_t k = 0; k < inside; ++k) out[k] = array[(position + k) * channel_count + c];
    else if (inside > 0)
      std::copy_n(array + c * array_frames + position, inside, out);
    std::fill(out + inside, out + frames, DataType{});
  }
  position += frames;
}

template <typename DataType_>
OutPointerFilter<DataType_>::OutPointerFilter(DataType* array_, std::int32_t outer,
                                              std::int64_t inner, bool interleaved_)
    : TypedBaseFilter<DataType_>(detail::channels_of(outer, inner, interleaved_), 0),
      array(array_),
      array_frames(detail::frames_of(outer, inner, interleaved_)),
      channel_count(detail::channels_of(outer, inner, interleaved_)),
      interleaved(interleaved_) {}

template <typename DataType_>
OutPointerFilter<DataType_>::~OutPointerFilter() = default;

template <typename DataType_>
void OutPointerFilter<DataType_>::set_buffer(DataType* array_, std::int64_t frames) {
  array = array_;
  array_frames = frames;
  position = 0;
}

template <typename DataType_>
void OutPointerFilter<DataType_>::process_block(std::int64_t frames) {
  const std::int64_t inside = detail::frames_inside(array_frames, position, frames);
  for (std::int32_t c = 0; c < channel_count; ++c) {
    const DataType* in = this->input_buffers[static_cast<std::size_t>(c)];
    if (interleaved)
      for (std::int64_t k = 0; k < inside; ++k) array[(position + k) * channel_count + c] = in[k];
    else if (inside > 0)
      std::copy_n(in, inside, array + c * array_frames + position);
  }
  position += frames;
}

extern template class InPointerFilter<double>;
extern template class OutPointerFilter<double>;
}  // namespace Ovrin
