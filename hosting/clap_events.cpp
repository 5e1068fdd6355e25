/*
 * Backs the C function tables a CLAP plug-in calls for events and state with C++ objects. Each
 * table's ctx points back to its object, and the static callbacks recover the object from it, so
 * an object must stay at its address while a plug-in holds one of its tables. Events are copied
 * one after another into storage_, and order_ alone carries their time order.
 */
#include "hosting/clap_events.h"

#include <algorithm>
#include <cstring>

namespace Ovrin::hosting {

namespace {

// Rounds up to whole 8-byte words, so each event starts aligned: 8 bytes take one word, 9 take
// two.
constexpr std::size_t words_for(std::size_t bytes) { return (bytes + 7) / 8; }

ClapEventQueue& queue_of(const void* ctx) {
  return *static_cast<ClapEventQueue*>(const_cast<void*>(ctx));
}

}  // namespace

ClapEventQueue::ClapEventQueue(std::size_t max_events, std::size_t max_bytes)
    : storage_(words_for(max_bytes)) {
  order_.reserve(max_events);
  input_.ctx = this;
  input_.size = [](const clap::InputEvents* list) { return queue_of(list->ctx).size(); };
  input_.get = [](const clap::InputEvents* list, std::uint32_t index) {
    return queue_of(list->ctx).get(index);
  };
  output_.ctx = this;
  output_.try_push = [](const clap::OutputEvents* list, const clap::EventHeader* event) {
    return event != nullptr && queue_of(list->ctx).push(*event);
  };
}

bool ClapEventQueue::push(const clap::EventHeader& event) {
  if (event.size < sizeof(clap::EventHeader)) return false;
  const std::size_t words = words_for(event.size);
  // Checked before anything is written, so a refused event changes nothing, and the insert below
  // never outgrows the reserved capacity.
  if (used_words_ + words > storage_.size() || order_.size() == order_.capacity()) return false;
  std::memcpy(storage_.data() + used_words_, &event, event.size);
  // Finds the first event later than this one, which puts equal times in push order. With times 0,
  // 5, 5 queued, a new 5 goes last and a 3 goes second. The stored bytes never move.
  const auto at = std::upper_bound(
      order_.begin(), order_.end(), event.time,
      [this](std::uint32_t time, std::uint32_t offset) { return time < get_at(offset)->time; });
  order_.insert(at, static_cast<std::uint32_t>(used_words_));
  used_words_ += words;
  return true;
}

const clap::EventHeader* ClapEventQueue::get(std::uint32_t index) const {
  if (index >= order_.size()) return nullptr;
  return get_at(order_[index]);
}

const clap::EventHeader* ClapEventQueue::get_at(std::uint32_t offset) const {
  return reinterpret_cast<const clap::EventHeader*>(storage_.data() + offset);
}

// ---- ClapMemoryStream ----

ClapMemoryStream::ClapMemoryStream(std::vector<std::uint8_t> data, std::uint64_t chunk,
                                   std::int64_t fail_after)
    : data_(std::move(data)), chunk_(chunk), fail_after_(fail_after) {
  in_.ctx = this;
  in_.read = read;
  out_.ctx = this;
  out_.write = write;
}

std::uint64_t ClapMemoryStream::allowed(std::uint64_t size) const {
  return chunk_ > 0 ? std::min(size, chunk_) : size;
}

// Returns the bytes moved, 0 at the end of the data, or -1. With 20 bytes, a chunk of 8 and
// fail_after 10, calls for 20 bytes return 8, 2 and then -1.
std::int64_t ClapMemoryStream::read(const clap::IStream* stream, void* buffer, std::uint64_t size) {
  auto& self = *static_cast<ClapMemoryStream*>(stream->ctx);
  ++self.calls_;
  if (self.fail_after_ >= 0 && self.position_ >= static_cast<std::uint64_t>(self.fail_after_))
    return -1;
  if (buffer == nullptr && size > 0) return -1;
  const std::uint64_t left =
      self.data_.size() - std::min<std::uint64_t>(self.position_, self.data_.size());
  std::uint64_t n = std::min(self.allowed(size), left);
  if (self.fail_after_ >= 0)
    n = std::min(n, static_cast<std::uint64_t>(self.fail_after_) - self.position_);
  if (n > 0) std::memcpy(buffer, self.data_.data() + self.position_, n);
  self.position_ += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t ClapMemoryStream::write(const clap::OStream* stream, const void* buffer,
                                     std::uint64_t size) {
  auto& self = *static_cast<ClapMemoryStream*>(stream->ctx);
  ++self.calls_;
  if (self.fail_after_ >= 0 && self.data_.size() >= static_cast<std::uint64_t>(self.fail_after_))
    return -1;
  if (buffer == nullptr && size > 0) return -1;
  std::uint64_t n = self.allowed(size);
  // The check above guarantees data_ is shorter than fail_after_, so the subtraction cannot wrap.
  if (self.fail_after_ >= 0)
    n = std::min(n, static_cast<std::uint64_t>(self.fail_after_) - self.data_.size());
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  self.data_.insert(self.data_.end(), bytes, bytes + n);
  return static_cast<std::int64_t>(n);
}

}  // namespace Ovrin::hosting
