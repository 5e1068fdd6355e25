// Event lists and byte streams our CLAP host hands to a plug-in.
//
// Thread contract: an event queue is filled and read by the thread that makes
// the call it is passed to; nothing here locks.
#pragma once

#include <cstdint>
#include <vector>

#include "clap/events.h"
#include "clap/state.h"

namespace Ovrin::hosting {

// Events kept in time order (events of equal time in the order pushed), in
// storage reserved up front: pushing never allocates, and a full queue
// refuses. Serves as a process call's input list and as its output list.
class ClapEventQueue {
 public:
  explicit ClapEventQueue(std::size_t max_events = 1024, std::size_t max_bytes = 64 * 1024);
  ClapEventQueue(const ClapEventQueue&) = delete;
  ClapEventQueue& operator=(const ClapEventQueue&) = delete;

  void clear() {
    used_words_ = 0;
    order_.clear();
  }
  // Copies the event by its size; false when it is malformed or does not fit.
  bool push(const clap::EventHeader& event);
  std::uint32_t size() const { return static_cast<std::uint32_t>(order_.size()); }
  const clap::EventHeader* get(std::uint32_t index) const;

  // Views for the plug-in, bound to this queue.
  const clap::InputEvents* input() const { return &input_; }
  const clap::OutputEvents* output() const { return &output_; }

 private:
  const clap::EventHeader* get_at(std::uint32_t offset) const;

  std::vector<std::uint64_t> storage_;  // 8-byte aligned event bytes
  std::size_t used_words_ = 0;
  std::vector<std::uint32_t> order_;  // word offsets, in time order
  clap::InputEvents input_{};
  clap::OutputEvents output_{};
};

// A state stream over memory. `chunk` bounds every read or write call
// (0: no bound), as some hosts' streams move only a few bytes per call;
// `fail_after` makes calls fail once that many bytes moved (-1: never).
class ClapMemoryStream {
 public:
  explicit ClapMemoryStream(std::vector<std::uint8_t> data = {}, std::uint64_t chunk = 0,
                            std::int64_t fail_after = -1);
  const clap::IStream* input() const { return &in_; }
  const clap::OStream* output() const { return &out_; }
  const std::vector<std::uint8_t>& data() const { return data_; }
  // Calls made, for tests of how a plug-in reads.
  int calls() const { return calls_; }

 private:
  static std::int64_t CLAP_CALL read(const clap::IStream* stream, void* buffer, std::uint64_t size);
  static std::int64_t CLAP_CALL write(const clap::OStream* stream, const void* buffer,
                                      std::uint64_t size);
  std::uint64_t allowed(std::uint64_t size) const;

  std::vector<std::uint8_t> data_;
  std::uint64_t position_ = 0;
  std::uint64_t chunk_;
  std::int64_t fail_after_;
  int calls_ = 0;
  clap::IStream in_{};
  clap::OStream out_{};
};

}  // namespace Ovrin::hosting
