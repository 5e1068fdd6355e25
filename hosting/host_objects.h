// The objects a host hands to a module: application context, component
// handler, state streams, per-block parameter changes and event lists, and
// messages between component and controller.
//
// All are reference counted (created with count 1 by make_host_object, gone
// at 0); hold them in a ComPtr. Their destructors are private so that none
// lives on the stack, where a module keeping a reference would outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "hosting/com.h"
#include "vst3/controller.h"
#include "vst3/processor.h"
#include "vst3/stream.h"

namespace Ovrin::hosting {

// The context passed to initialize() and setHostContext(). Thread contract:
// any thread (it keeps no mutable state).
class HostApplication final : public vst3::ComObject<vst3::IHostApplication> {
 public:
  static constexpr char kName[] = "Ovrin Host";

  vst3::tresult VST3_CALL getName(vst3::String128 name) override;
  // Makes a Message for IMessage's class id and an AttributeList for
  // IAttributeList's, then asks the new object for `iid`.
  vst3::tresult VST3_CALL createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

 private:
  ~HostApplication() override = default;
};

// Records what the controller tells the host. Modules should call it from the
// UI thread only, but it accepts and records calls from any thread (guarded by
// a mutex), so tests can see misbehaviour instead of racing on it.
class ComponentHandler final
    : public vst3::ComObject<vst3::IComponentHandler, vst3::IComponentHandler2> {
 public:
  enum class Kind {
    kBeginEdit,
    kPerformEdit,
    kEndEdit,
    kRestartComponent,
    kSetDirty,
    kRequestOpenEditor,
    kStartGroupEdit,
    kFinishGroupEdit,
    kCreateContextMenu,
  };
  struct Call {
    Kind kind;
    vst3::ParamID id = vst3::kNoParamId;  // edits; context menu (kNoParamId = generic)
    double value = 0.0;                   // performEdit value
    vst3::int32 flags = 0;                // restartComponent flags; setDirty state
    std::string text;                     // requestOpenEditor name
  };

  // With `offer_context_menus` the handler also answers IComponentHandler3
  // (its menus are null: this host has no UI to show them on).
  explicit ComponentHandler(bool offer_context_menus = true)
      : offer_context_menus_(offer_context_menus) {}

  std::vector<Call> calls() const;  // a copy, in call order
  void clear();

  vst3::tresult VST3_CALL beginEdit(vst3::ParamID id) override;
  vst3::tresult VST3_CALL performEdit(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult VST3_CALL endEdit(vst3::ParamID id) override;
  vst3::tresult VST3_CALL restartComponent(vst3::int32 flags) override;
  vst3::tresult VST3_CALL setDirty(vst3::TBool state) override;
  vst3::tresult VST3_CALL requestOpenEditor(vst3::FIDString name) override;
  vst3::tresult VST3_CALL startGroupEdit() override;
  vst3::tresult VST3_CALL finishGroupEdit() override;

 private:
  class Menus final : public vst3::IComponentHandler3 {
   public:
    explicit Menus(ComponentHandler& owner) : owner_(owner) {}
    ~Menus() = default;
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override {
      return owner_.queryInterface(iid, obj);
    }
    vst3::uint32 VST3_CALL addRef() override { return owner_.addRef(); }
    vst3::uint32 VST3_CALL release() override { return owner_.release(); }
    vst3::IContextMenu* VST3_CALL createContextMenu(vst3::IPlugView* view,
                                                    const vst3::ParamID* id) override;

   private:
    ComponentHandler& owner_;
  };

  ~ComponentHandler() override = default;
  bool extra_interface(const vst3::TUID iid, void** obj) override;
  void record(Call call);

  const bool offer_context_menus_;
  Menus menus_{*this};
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// How a MemoryStream misbehaves, the way some host streams do.
struct StreamOptions {
  bool fail_reads = false;   // read() returns kInternalError and reads nothing
  bool fail_writes = false;  // write() returns kInternalError and writes nothing
  vst3::int32 max_read = 0;  // > 0: deliver at most this many bytes per read()
  bool sizeable = true;      // answer ISizeableStream
};

// An IBStream over a byte vector, seekable in both directions, growing on
// write. Options make it misbehave the way some host streams do, to test a
// module's state code. Thread contract: one thread at a time.
class MemoryStream final : public vst3::ComObject<vst3::IBStream> {
 public:
  using Options = StreamOptions;

  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> data, Options options = {})
      : data_(std::move(data)), options_(options) {}
  explicit MemoryStream(Options options) : options_(options) {}

  const std::vector<std::uint8_t>& data() const { return data_; }
  vst3::int64 position() const { return pos_; }
  Options& options() { return options_; }

  vst3::tresult VST3_CALL read(void* buffer, vst3::int32 num_bytes, vst3::int32* num_read) override;
  vst3::tresult VST3_CALL write(void* buffer, vst3::int32 num_bytes,
                                vst3::int32* num_written) override;
  // Positions past the end are allowed (reads there give 0 bytes, a write
  // fills the gap with zeros); negative positions are rejected.
  vst3::tresult VST3_CALL seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult VST3_CALL tell(vst3::int64* pos) override;

 private:
  class Sizeable final : public vst3::ISizeableStream {
   public:
    explicit Sizeable(MemoryStream& owner) : owner_(owner) {}
    ~Sizeable() = default;
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override {
      return owner_.queryInterface(iid, obj);
    }
    vst3::uint32 VST3_CALL addRef() override { return owner_.addRef(); }
    vst3::uint32 VST3_CALL release() override { return owner_.release(); }
    vst3::tresult VST3_CALL getStreamSize(vst3::int64& size) override;
    vst3::tresult VST3_CALL setStreamSize(vst3::int64 size) override;

   private:
    MemoryStream& owner_;
  };

  ~MemoryStream() override = default;
  bool extra_interface(const vst3::TUID iid, void** obj) override;

  std::vector<std::uint8_t> data_;
  vst3::int64 pos_ = 0;
  Options options_;
  Sizeable sizeable_{*this};
};

class ParameterChanges;

// The points of one parameter in one block, kept in sample-offset order, in
// storage reserved up front. Its reference count is its owner's. Thread
// contract: filled by the host before process(), read by the module during it.
class ParamValueQueue final : public vst3::IParamValueQueue {
 public:
  ParamValueQueue(ParameterChanges& owner, vst3::int32 capacity);
  ~ParamValueQueue() = default;
  ParamValueQueue(const ParamValueQueue&) = delete;
  ParamValueQueue& operator=(const ParamValueQueue&) = delete;

  void reset(vst3::ParamID id) {
    id_ = id;
    count_ = 0;
  }
  vst3::int32 capacity() const { return static_cast<vst3::int32>(points_.size()); }

  vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::uint32 VST3_CALL addRef() override;
  vst3::uint32 VST3_CALL release() override;
  vst3::ParamID VST3_CALL getParameterId() override { return id_; }
  vst3::int32 VST3_CALL getPointCount() override { return count_; }
  vst3::tresult VST3_CALL getPoint(vst3::int32 index, vst3::int32& offset,
                                   vst3::ParamValue& value) override;
  // A point at an offset already present replaces that point's value; a full
  // queue refuses with kResultFalse. `index` receives the point's position.
  vst3::tresult VST3_CALL addPoint(vst3::int32 offset, vst3::ParamValue value,
                                   vst3::int32& index) override;

 private:
  struct Point {
    vst3::int32 offset;
    vst3::ParamValue value;
  };
  ParameterChanges& owner_;
  vst3::ParamID id_ = vst3::kNoParamId;
  vst3::int32 count_ = 0;
  std::vector<Point> points_;  // sized once; only the first count_ are in use
};

// The parameter changes of one block: at most `max_parameters` queues of at
// most `max_points` points, all reserved at construction, so clear() and
// refilling per block never allocate. Thread contract: the host fills it and
// the module reads it on the audio thread, one block at a time.
class ParameterChanges final : public vst3::ComObject<vst3::IParameterChanges> {
 public:
  ParameterChanges(vst3::int32 max_parameters, vst3::int32 max_points);

  void clear() { used_ = 0; }
  // Host side: adds a point to the queue of `id`; false when a capacity is reached.
  bool add(vst3::ParamID id, vst3::int32 offset, vst3::ParamValue value);
  vst3::int32 max_parameters() const { return static_cast<vst3::int32>(queues_.size()); }

  vst3::int32 VST3_CALL getParameterCount() override { return used_; }
  vst3::IParamValueQueue* VST3_CALL getParameterData(vst3::int32 index) override;
  // The queue already holding `id`, else a fresh one; null when all are taken.
  vst3::IParamValueQueue* VST3_CALL addParameterData(const vst3::ParamID& id,
                                                     vst3::int32& index) override;

 private:
  ~ParameterChanges() override = default;
  std::vector<std::unique_ptr<ParamValueQueue>> queues_;
  vst3::int32 used_ = 0;
};

// An event list that is always empty and refuses events: this host sends no
// notes. Thread contract: any.
class EventList final : public vst3::ComObject<vst3::IEventList> {
 public:
  vst3::int32 VST3_CALL getEventCount() override { return 0; }
  vst3::tresult VST3_CALL getEvent(vst3::int32, vst3::Event&) override {
    return vst3::kInvalidArgument;
  }
  vst3::tresult VST3_CALL addEvent(vst3::Event&) override { return vst3::kResultFalse; }

 private:
  ~EventList() override = default;
};

// Values by key for messages. Getter results stay valid until the key is set
// again or the list goes. Thread contract: one thread at a time.
class AttributeList final : public vst3::ComObject<vst3::IAttributeList> {
 public:
  vst3::tresult VST3_CALL setInt(AttrID id, vst3::int64 value) override;
  vst3::tresult VST3_CALL getInt(AttrID id, vst3::int64& value) override;
  vst3::tresult VST3_CALL setFloat(AttrID id, double value) override;
  vst3::tresult VST3_CALL getFloat(AttrID id, double& value) override;
  vst3::tresult VST3_CALL setString(AttrID id, const vst3::TChar* string) override;
  // Truncates to the capacity and always terminates; kResultFalse when absent.
  vst3::tresult VST3_CALL getString(AttrID id, vst3::TChar* string,
                                    vst3::uint32 size_in_bytes) override;
  vst3::tresult VST3_CALL setBinary(AttrID id, const void* data,
                                    vst3::uint32 size_in_bytes) override;
  vst3::tresult VST3_CALL getBinary(AttrID id, const void*& data,
                                    vst3::uint32& size_in_bytes) override;

 private:
  ~AttributeList() override = default;
  using Value = std::variant<vst3::int64, double, std::u16string, std::vector<std::uint8_t>>;
  template <typename T>
  const T* find(AttrID id) const;
  // kResultFalse when absent or of another type.
  template <typename T>
  vst3::tresult fetch(AttrID id, T& value) const;
  // kInvalidArgument without an id.
  vst3::tresult store(AttrID id, Value value);
  std::map<std::string, Value, std::less<>> values_;
};

// A message with its own attribute list. Thread contract: one thread at a time.
class Message final : public vst3::ComObject<vst3::IMessage> {
 public:
  Message() : attributes_(make_host_object<AttributeList>()) {}

  vst3::FIDString VST3_CALL getMessageID() override { return id_.c_str(); }
  void VST3_CALL setMessageID(vst3::FIDString id) override { id_ = id ? id : ""; }
  vst3::IAttributeList* VST3_CALL getAttributes() override { return attributes_.get(); }

 private:
  ~Message() override = default;
  std::string id_;
  ComPtr<AttributeList> attributes_;
};

}  // namespace Ovrin::hosting
