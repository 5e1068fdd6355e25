/*
 * Implements the objects a plug-in calls back into: controller calls are recorded, streams are
 * served from memory, and parameter changes and attributes are kept in containers. Helpers that
 * belong to an owner (context menus, the sizeable view, point queues) forward their reference
 * counts to it, so holding one keeps the whole owner alive. Parameter data goes through
 * ParameterChanges, which hands out queues made in advance, to ParamValueQueue, which keeps the
 * points sorted. Attribute setters end in store and getters in find, over one map of typed values.
 */
#include "hosting/host_objects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Ovrin::hosting {

using namespace vst3;

// ---- HostApplication ----

tresult VST3_CALL HostApplication::getName(String128 name) {
  if (!name) return kInvalidArgument;
  copy_utf16(to_utf16(kName), name, 128);
  return kResultOk;
}

tresult VST3_CALL HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // The new object's first reference belongs to made. queryInterface adds one for the caller if it
  // knows iid, and made drops its own on return, so an unknown iid leaves no references and the
  // object is destroyed.
  ComPtr<FUnknown> made;
  if (uid_equal(cid, IMessage::kIid)) {
    made = ComPtr<FUnknown>::adopt(static_cast<IMessage*>(new Message));
  } else if (uid_equal(cid, IAttributeList::kIid)) {
    made = ComPtr<FUnknown>::adopt(static_cast<IAttributeList*>(new AttributeList));
  } else {
    return kNoInterface;
  }
  return made->queryInterface(iid, obj);
}

// ---- ComponentHandler ----

std::vector<ComponentHandler::Call> ComponentHandler::calls() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so the caller can walk it while other threads go on
  // recording.
  return calls_;
}

void ComponentHandler::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void ComponentHandler::record(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

bool ComponentHandler::extra_interface(const TUID iid, void** obj) {
  // The pointer handed out is to the menus_ member, whose queryInterface and reference counts lead
  // back to this handler.
  if (!offer_context_menus_ || !uid_equal(iid, IComponentHandler3::kIid)) return false;
  *obj = static_cast<IComponentHandler3*>(&menus_);
  return true;
}

tresult VST3_CALL ComponentHandler::beginEdit(ParamID id) {
  record({Kind::kBeginEdit, id, 0.0, 0, {}});
  return kResultOk;
}

tresult VST3_CALL ComponentHandler::performEdit(ParamID id, ParamValue value) {
  record({Kind::kPerformEdit, id, value, 0, {}});
  return kResultOk;
}

tresult VST3_CALL ComponentHandler::endEdit(ParamID id) {
  record({Kind::kEndEdit, id, 0.0, 0, {}});
  return kResultOk;
}

tresult VST3_CALL ComponentHandler::restartComponent(int32 flags) {
  record({Kind::kRestartComponent, kNoParamId, 0.0, flags, {}});
  return kResultOk;
}

tresult VST3_CALL ComponentHandler::setDirty(TBool state) {
  // Any nonzero state is stored as 1, so flags is 0 or 1 for this kind.
  record({Kind::kSetDirty, kNoParamId, 0.0, state ? 1 : 0, {}});
  return kResultOk;
}

tresult VST3_CALL ComponentHandler::requestOpenEditor(FIDString name) {
  record({Kind::kRequestOpenEditor, kNoParamId, 0.0, 0, name ? name : ""});
  return kResultFalse;  // no editor window to open here
}

tresult VST3_CALL ComponentHandler::startGroupEdit() {
  record({Kind::kStartGroupEdit, kNoParamId, 0.0, 0, {}});
  return kResultOk;
}

tresult VST3_CALL ComponentHandler::finishGroupEdit() {
  record({Kind::kFinishGroupEdit, kNoParamId, 0.0, 0, {}});
  return kResultOk;
}

IContextMenu* VST3_CALL ComponentHandler::Menus::createContextMenu(IPlugView*, const ParamID* id) {
  // The request is recorded under the owner's mutex even though no menu comes back. The id pointer
  // may be null, so it is tested before it is read.
  owner_.record({Kind::kCreateContextMenu, id ? *id : kNoParamId, 0.0, 0, {}});
  return nullptr;
}

// ---- MemoryStream ----

bool MemoryStream::extra_interface(const TUID iid, void** obj) {
  if (!options_.sizeable || !uid_equal(iid, ISizeableStream::kIid)) return false;
  *obj = static_cast<ISizeableStream*>(&sizeable_);
  return true;
}

tresult VST3_CALL MemoryStream::read(void* buffer, int32 num_bytes, int32* num_read) {
  // Zeroed before the checks, so a failing call also reports 0 bytes.
  if (num_read) *num_read = 0;
  if (num_bytes < 0 || (num_bytes > 0 && !buffer)) return kInvalidArgument;
  if (options_.fail_reads) return kInternalError;
  const auto size = static_cast<int64>(data_.size());
  // Bytes left after the position, limited to the request. With 10 bytes stored, position 8 and a
  // request for 4, this gives 2. At position 12 the difference is -2, which clamps to 0, so
  // nothing is copied from beyond the data.
  int64 n = std::clamp<int64>(size - pos_, 0, num_bytes);
  if (options_.max_read > 0) n = std::min<int64>(n, options_.max_read);
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  if (num_read) *num_read = static_cast<int32>(n);
  return kResultOk;  // a short read is not a failure; the count tells
}

tresult VST3_CALL MemoryStream::write(void* buffer, int32 num_bytes, int32* num_written) {
  if (num_written) *num_written = 0;
  if (num_bytes < 0 || (num_bytes > 0 && !buffer)) return kInvalidArgument;
  if (options_.fail_writes) return kInternalError;
  // The end counts from the position, so overwriting in the middle keeps the length. With 4 bytes
  // stored, position 6 and 2 bytes to write, the vector grows to 8 and bytes 4 and 5 are zero.
  const auto end = static_cast<std::size_t>(pos_) + static_cast<std::size_t>(num_bytes);
  if (end > data_.size()) data_.resize(end, 0);
  if (num_bytes > 0) std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(num_bytes));
  pos_ += num_bytes;
  if (num_written) *num_written = num_bytes;
  return kResultOk;
}

tresult VST3_CALL MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  switch (mode) {
    case IBStream::kIBSeekSet:
      base = 0;
      break;
    case IBStream::kIBSeekCur:
      base = pos_;
      break;
    case IBStream::kIBSeekEnd:
      base = static_cast<int64>(data_.size());
      break;
    default:
      return kInvalidArgument;
  }
  // pos_ changes only after the range check, so a rejected seek leaves it where it was. With 10
  // bytes stored, kIBSeekEnd and -4 lead to position 6.
  const int64 target = base + pos;
  if (target < 0 || target > std::numeric_limits<int32>::max()) return kInvalidArgument;
  pos_ = target;
  if (result) *result = pos_;
  return kResultOk;
}

tresult VST3_CALL MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = pos_;
  return kResultOk;
}

tresult VST3_CALL MemoryStream::Sizeable::getStreamSize(int64& size) {
  size = static_cast<int64>(owner_.data_.size());
  return kResultOk;
}

tresult VST3_CALL MemoryStream::Sizeable::setStreamSize(int64 size) {
  if (size < 0 || size > std::numeric_limits<int32>::max()) return kInvalidArgument;
  // The stream position is not moved. If the new size falls below it, reads give 0 bytes and the
  // next non-empty write grows the vector again.
  owner_.data_.resize(static_cast<std::size_t>(size), 0);
  return kResultOk;
}

// ---- ParamValueQueue / ParameterChanges ----

ParamValueQueue::ParamValueQueue(ParameterChanges& owner, int32 capacity)
    : owner_(owner), points_(static_cast<std::size_t>(std::max(capacity, 1))) {}

tresult VST3_CALL ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (uid_equal(iid, IParamValueQueue::kIid) || uid_equal(iid, FUnknown::kIid)) {
    *obj = static_cast<IParamValueQueue*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// The queues are owned by the ParameterChanges through unique_ptr, so releasing a queue never
// deletes it alone; the count decides over the whole set.
uint32 VST3_CALL ParamValueQueue::addRef() { return owner_.addRef(); }
uint32 VST3_CALL ParamValueQueue::release() { return owner_.release(); }

tresult VST3_CALL ParamValueQueue::getPoint(int32 index, int32& offset, ParamValue& value) {
  if (index < 0 || index >= count_) return kInvalidArgument;
  offset = points_[static_cast<std::size_t>(index)].offset;
  value = points_[static_cast<std::size_t>(index)].value;
  return kResultOk;
}

tresult VST3_CALL ParamValueQueue::addPoint(int32 offset, ParamValue value, int32& index) {
  // Find the first point at or after `offset`; the queue stays sorted.
  int32 at = count_;
  while (at > 0 && points_[static_cast<std::size_t>(at - 1)].offset >= offset) --at;
  // Tested before the capacity, so a full queue still accepts a new value for an offset it holds.
  // With offsets 0, 64 and 128, adding 64 stops at position 1 and replaces that value.
  if (at < count_ && points_[static_cast<std::size_t>(at)].offset == offset) {
    points_[static_cast<std::size_t>(at)].value = value;
    index = at;
    return kResultOk;
  }
  if (count_ == capacity()) return kResultFalse;
  // Shifting starts at the back so that no point is overwritten before it is copied. Adding 32 to
  // 0, 64, 128 moves 128 to slot 3 and 64 to slot 2, then fills slot 1.
  for (int32 i = count_; i > at; --i)
    points_[static_cast<std::size_t>(i)] = points_[static_cast<std::size_t>(i - 1)];
  points_[static_cast<std::size_t>(at)] = {offset, value};
  ++count_;
  index = at;
  return kResultOk;
}

ParameterChanges::ParameterChanges(int32 max_parameters, int32 max_points) {
  queues_.reserve(static_cast<std::size_t>(std::max(max_parameters, 0)));
  for (int32 i = 0; i < max_parameters; ++i)
    queues_.push_back(std::make_unique<ParamValueQueue>(*this, max_points));
}

bool ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
  // Receives the queue's index first and the point's index after that; the caller of add needs
  // neither.
  int32 index = 0;
  IParamValueQueue* queue = addParameterData(id, index);
  return queue && queue->addPoint(offset, value, index) == kResultOk;
}

IParamValueQueue* VST3_CALL ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= used_) return nullptr;
  return queues_[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* VST3_CALL ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (int32 i = 0; i < used_; ++i) {
    if (queues_[static_cast<std::size_t>(i)]->getParameterId() == id) {
      index = i;
      return queues_[static_cast<std::size_t>(i)].get();
    }
  }
  if (used_ == max_parameters()) {
    index = -1;
    return nullptr;
  }
  index = used_;
  ParamValueQueue* queue = queues_[static_cast<std::size_t>(used_++)].get();
  // The owner's clear() only resets used_, so a queue taken again still has the id and points of
  // an earlier block until this call.
  queue->reset(id);
  return queue;
}

// ---- AttributeList ----

template <typename T>
const T* AttributeList::find(AttrID id) const {
  if (!id) return nullptr;
  const auto it = values_.find(std::string_view(id));
  // get_if gives null for a value of another type, so callers see a wrong type and a missing key
  // alike.
  return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

template <typename T>
tresult AttributeList::fetch(AttrID id, T& value) const {
  const auto* v = find<T>(id);
  if (!v) return kResultFalse;
  value = *v;
  return kResultOk;
}

tresult AttributeList::store(AttrID id, Value value) {
  if (!id) return kInvalidArgument;
  // Replaces the old value together with its type: after setInt and then setString on one key,
  // getInt returns kResultFalse.
  values_[id] = std::move(value);
  return kResultOk;
}

tresult VST3_CALL AttributeList::setInt(AttrID id, int64 value) { return store(id, value); }

tresult VST3_CALL AttributeList::getInt(AttrID id, int64& value) { return fetch(id, value); }

tresult VST3_CALL AttributeList::setFloat(AttrID id, double value) { return store(id, value); }

tresult VST3_CALL AttributeList::getFloat(AttrID id, double& value) { return fetch(id, value); }

tresult VST3_CALL AttributeList::setString(AttrID id, const TChar* string) {
  if (!string) return kInvalidArgument;
  return store(id, std::u16string(string));
}

tresult VST3_CALL AttributeList::getString(AttrID id, TChar* string, uint32 size_in_bytes) {
  const auto* v = find<std::u16string>(id);
  if (!v) return kResultFalse;
  if (!string || size_in_bytes < sizeof(TChar)) return kInvalidArgument;
  // The size comes in bytes but the copy counts 2-byte units, so 9 bytes give room for 4.
  copy_utf16(*v, string, size_in_bytes / sizeof(TChar));
  return kResultOk;
}

tresult VST3_CALL AttributeList::setBinary(AttrID id, const void* data, uint32 size_in_bytes) {
  if (!data && size_in_bytes > 0) return kInvalidArgument;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied, so the caller may reuse its buffer. Null data with size 0 stores an
  // empty value.
  return store(id, std::vector<std::uint8_t>(bytes, bytes + size_in_bytes));
}

tresult VST3_CALL AttributeList::getBinary(AttrID id, const void*& data, uint32& size_in_bytes) {
  const auto* v = find<std::vector<std::uint8_t>>(id);
  if (!v) return kResultFalse;
  // Points into the stored vector without copying. Adding other keys does not move it, because
  // std::map nodes stay in place.
  data = v->data();
  size_in_bytes = static_cast<uint32>(v->size());
  return kResultOk;
}

}  // namespace Ovrin::hosting
