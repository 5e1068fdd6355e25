// The channel-count pairs a plug-in accepts, read from its channel configuration.
#pragma once

#include <string_view>
#include <vector>

namespace OvrinPlug {

// The names hosts show for the main audio buses, in every format.
inline constexpr std::string_view kMainInputBusName = "Main Input";
inline constexpr std::string_view kMainOutputBusName = "Output";

struct ChannelPair {
  int inputs = 0;
  int outputs = 0;
  friend bool operator==(const ChannelPair&, const ChannelPair&) = default;
};

class ChannelLayout {
 public:
  ChannelLayout() = default;
  // Reads space-separated pairs written "<inputs>-<outputs>". A pair is read like
  // scanf's "%d-%d": leading blanks and a sign are allowed before each number and
  // anything after the second number is ignored. Tokens that do not yield both
  // numbers (or whose numbers do not fit an int) are skipped.
  static ChannelLayout parse(std::string_view configuration);

  // True when some pair has `inputs` inputs and `outputs` outputs; a negative
  // argument matches any count.
  bool legal_io(int inputs, int outputs) const;

  const std::vector<ChannelPair>& pairs() const { return pairs_; }
  // The largest counts over all pairs (0 without pairs): the channels the
  // framework creates.
  int max_inputs() const { return max_inputs_; }
  int max_outputs() const { return max_outputs_; }

 private:
  std::vector<ChannelPair> pairs_;
  int max_inputs_ = 0;
  int max_outputs_ = 0;
};

}  // namespace OvrinPlug
