/*
 * Turns a channel configuration text into input/output pairs and answers whether given counts
 * match one of them. parse cuts the text at spaces and hands each token to read_pair, which calls
 * read_int twice over one shared position. Unreadable tokens drop out there, so legal_io searches
 * complete pairs.
 */
#include "framework/core/ChannelLayout.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace OvrinPlug {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%d": optional blanks, optional sign, digits. Advances `pos` past it.
std::optional<int> read_int(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Parse the magnitude as a wider type so that INT_MIN still fits.
  long long magnitude = 0;
  const char* first = text.data() + pos;
  const char* last = text.data() + text.size();
  // from_chars skips no blanks and takes no plus sign, so both are consumed above.
  const auto [end, error] = std::from_chars(first, last, magnitude);
  if (error != std::errc{} || magnitude < 0) return std::nullopt;  // no digits or a second sign
  const long long value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  pos += static_cast<std::size_t>(end - first);
  return static_cast<int>(value);
}

std::optional<ChannelPair> read_pair(std::string_view token) {
  std::size_t pos = 0;
  const auto inputs = read_int(token, pos);
  if (!inputs || pos >= token.size() || token[pos] != '-') return std::nullopt;
  ++pos;
  const auto outputs = read_int(token, pos);
  if (!outputs) return std::nullopt;
  return ChannelPair{*inputs, *outputs};
}

}  // namespace

ChannelLayout ChannelLayout::parse(std::string_view configuration) {
  ChannelLayout layout;
  std::size_t pos = 0;
  while (pos < configuration.size()) {
    while (pos < configuration.size() && configuration[pos] == ' ') ++pos;
    // Without another space, find gives npos and min turns it into the text's end; trailing spaces
    // leave end == pos and nothing is read.
    const std::size_t end = std::min(configuration.find(' ', pos), configuration.size());
    if (end > pos) {
      if (const auto pair = read_pair(configuration.substr(pos, end - pos))) {
        layout.pairs_.push_back(*pair);
        // The maxima are taken separately and may come from different pairs: "1-2 2-1" gives 2 and
        // 2, though 2-2 is no listed pair.
        layout.max_inputs_ = std::max(layout.max_inputs_, pair->inputs);
        layout.max_outputs_ = std::max(layout.max_outputs_, pair->outputs);
      }
    }
    pos = end;
  }
  return layout;
}

bool ChannelLayout::legal_io(int inputs, int outputs) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const ChannelPair& pair) {
    // Both counts must match within the same pair: with "1-1 2-2", (1, 2) fails while (-1, 2)
    // matches.
    return (inputs < 0 || pair.inputs == inputs) && (outputs < 0 || pair.outputs == outputs);
  });
}

}  // namespace OvrinPlug
