// The double blocks a plug-in processes, made from a host's blocks of either
// sample size, for every format's adapter.
//
// A 64-bit host's arrays are handed to the plug-in as they are; a 32-bit host's
// are widened into planes of our own and narrowed back. A block longer than the
// capacity goes through in slices of it, so the plug-in never sees more frames
// than were prepared for. Nothing here allocates once prepared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace OvrinPlug {

class ProcessBuffers {
 public:
  // [main-thread & !processing] Room for `inputs` and `outputs` channels of
  // blocks of up to `capacity` frames (allocates).
  void prepare(int inputs, int outputs, std::int32_t capacity) {
    const auto frames = static_cast<std::size_t>(std::max(capacity, 0));
    const auto ins = static_cast<std::size_t>(std::max(inputs, 0));
    const auto outs = static_cast<std::size_t>(std::max(outputs, 0));
    capacity_ = capacity;
    wide_inputs_.assign(ins * frames, 0.0);
    wide_outputs_.assign(outs * frames, 0.0);
    input_pointers_.assign(ins, nullptr);
    output_pointers_.assign(outs, nullptr);
  }

  // Frames per slice; 0 before prepare.
  std::int32_t capacity() const { return capacity_; }
  int input_channels() const { return static_cast<int>(input_pointers_.size()); }
  int output_channels() const { return static_cast<int>(output_pointers_.size()); }

  // [audio-thread & processing & locked] Calls process(double** inputs,
  // double** outputs, count) for each slice of `frames`, on the first
  // `input_count` and `output_count` channels (at most the prepared ones);
  // the prepared input channels beyond them are null.
  // Every pointer must be valid for `frames` samples. Needs a capacity > 0.
  template <typename Sample, typename Process>
  void process_in_slices(Sample* const* inputs, int input_count, Sample* const* outputs,
                         int output_count, std::int32_t frames, Process&& process) {
    constexpr bool kDouble = std::is_same_v<Sample, double>;
    const int ins = std::min(input_count, input_channels());
    const int outs = std::min(output_count, output_channels());
    for (std::int32_t offset = 0; offset < frames; offset += capacity_) {
      const std::int32_t count = std::min(capacity_, frames - offset);
      for (int c = 0; c < ins; ++c) {
        Sample* source = inputs[c] + offset;
        if constexpr (kDouble) {
          input_pointers_[static_cast<std::size_t>(c)] = source;
        } else {
          double* wide = plane(wide_inputs_, c);
          for (std::int32_t i = 0; i < count; ++i) wide[i] = static_cast<double>(source[i]);
          input_pointers_[static_cast<std::size_t>(c)] = wide;
        }
      }
      // Channels the host did not give this block read as absent, not stale.
      for (int c = ins; c < input_channels(); ++c)
        input_pointers_[static_cast<std::size_t>(c)] = nullptr;
      for (int c = 0; c < outs; ++c) {
        if constexpr (kDouble)
          output_pointers_[static_cast<std::size_t>(c)] = outputs[c] + offset;
        else
          output_pointers_[static_cast<std::size_t>(c)] = plane(wide_outputs_, c);
      }
      process(input_pointers_.data(), output_pointers_.data(), count);
      if constexpr (!kDouble) {
        for (int c = 0; c < outs; ++c) {
          const double* wide = output_pointers_[static_cast<std::size_t>(c)];
          Sample* target = outputs[c] + offset;
          for (std::int32_t i = 0; i < count; ++i) target[i] = static_cast<Sample>(wide[i]);
        }
      }
    }
  }

 private:
  double* plane(std::vector<double>& planes, int channel) {
    return planes.data() + static_cast<std::ptrdiff_t>(channel) * capacity_;
  }

  std::int32_t capacity_ = 0;
  std::vector<double> wide_inputs_;
  std::vector<double> wide_outputs_;
  std::vector<double*> input_pointers_;
  std::vector<double*> output_pointers_;
};

// Room for one block's channel pointers of either sample width, made once off
// the audio thread: an adapter gathers a block's main and side-chain channels
// into it.
class ChannelPointers {
 public:
  // [main-thread & !processing] Room for `count` pointers of each width
  // (allocates).
  void make_room(int count) {
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    narrow_.assign(n, nullptr);
    wide_.assign(n, nullptr);
  }
  // [audio-thread] The pointers of one width, to overwrite, never to resize.
  template <typename Sample>
  std::vector<Sample*>& of() {
    if constexpr (std::is_same_v<Sample, double>)
      return wide_;
    else
      return narrow_;
  }

 private:
  std::vector<float*> narrow_;
  std::vector<double*> wide_;
};

// [audio-thread] Whether the first `count` channels are all there: a null
// table or a null channel means the host gave no usable buffer.
template <typename Sample>
bool channels_present(Sample* const* channels, int count) {
  if (count <= 0) return true;
  if (channels == nullptr) return false;
  for (int c = 0; c < count; ++c)
    if (channels[c] == nullptr) return false;
  return true;
}

// [audio-thread] Zeros into the first `count` channels; null ones are skipped.
template <typename Sample>
void write_silence(Sample* const* channels, int count, std::int32_t frames) {
  if (channels == nullptr || frames <= 0) return;
  for (int c = 0; c < count; ++c)
    if (channels[c] != nullptr)
      std::memset(channels[c], 0, static_cast<std::size_t>(frames) * sizeof(Sample));
}

// [audio-thread] Bypass: each output channel gets the input channel of the same
// index, or silence where there is none (a missing or null input). Input and
// output may be the same memory; null outputs are skipped.
template <typename Sample>
void copy_through(Sample* const* inputs, int input_channels, Sample* const* outputs,
                  int output_channels, std::int32_t frames) {
  const auto bytes = static_cast<std::size_t>(frames) * sizeof(Sample);
  for (int c = 0; c < output_channels; ++c) {
    Sample* out = outputs[c];
    if (out == nullptr) continue;
    const Sample* in = c < input_channels ? inputs[c] : nullptr;
    if (in == nullptr)
      std::memset(out, 0, bytes);
    else if (in != out)
      std::memmove(out, in, bytes);
  }
}

}  // namespace OvrinPlug
