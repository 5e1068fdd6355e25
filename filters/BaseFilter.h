// Ovrin processing graph: the root of every filter.
//
// A filter has numbered input and output ports, one sampling rate for all of its
// inputs and one for all of its outputs, and for each input port a connection to
// an output port of another filter (its source). Connected filters form a
// directed acyclic graph that is pulled from its sink: `process` on the sink runs
// every filter upstream of it exactly once, sources before consumers.
//
// The first pull walks the graph from the sink and records the order in which
// it ran the filters; later pulls replay that list, which costs a small block
// far less than the walk. Anything that changes the walk (a connection, a rate,
// a port count, a rebuild) bumps the filter's wiring count, and a pull whose
// filters' counts differ from the recorded ones walks and records again.
//
// Threading: a graph is used by one thread at a time. The owner serialises
// configuration (connections, rates, port counts, settings) and processing.
// Nothing here locks, allocates on a steady stream, logs or catches.
//
// Errors are std::runtime_error with fixed messages (see BaseFilter.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace Ovrin {
class BaseFilter {
 public:
  // Builds a filter with the given port counts and sample type code, rates 0
  // (not set) and every input unconnected.
  BaseFilter(std::int32_t input_port_count, std::int32_t output_port_count, std::int32_t type_code);
  virtual ~BaseFilter();

  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  // Resizes the connection list, keeping the entries below `count`.
  virtual void set_input_port_count(std::int32_t count);
  virtual void set_output_port_count(std::int32_t count);
  // Code of the filter's sample type: 0 int16, 1 int32, 2 int64, 3 float, 4 double.
  // A field rather than a virtual call: every block asks it of every source.
  std::int32_t type_code() const { return type_code_; }
  // Drops what depends on the configuration; here it only calls `on_setup`.
  virtual void rebuild();

 protected:
  // The filter's own computation over one block of `frames` output frames.
  virtual void process_block(std::int64_t frames) = 0;
  // Makes the input blocks readable for `input_frames` input frames and the
  // output blocks writable for `frames` output frames: one call, as every
  // filter of every pull makes it.
  virtual void ready_buffers(std::int64_t input_frames, std::int64_t frames) = 0;
  // The same in a replayed pull (equal rates): whatever the last walk found
  // about where each input is read still holds, so it need not be asked again.
  virtual void ready_recorded_buffers(std::int64_t frames) { ready_buffers(frames, frames); }
  // Hook for derived filters to recompute what depends on their configuration.
  virtual void on_setup();

  // A filter with one input port may compute its source's block inside its own
  // loop: two recursions in one loop overlap, where one after the other each
  // waits for its own previous sample alone. Such a filter returns that source
  // here (null otherwise, the default); when the source reads its inputs and
  // writes its outputs in the usual way and has not run in this pass yet, the
  // pass readies both filters' buffers and calls process_block_with_source in
  // place of both process_block calls. It must write the source's outputs
  // exactly as the source's own process_block would, so that other consumers
  // of the source read the same samples. [graph's thread]
  // Such a filter also sets `may_compute_source_inside`, so that no other
  // filter pays a virtual call per block for the question.
  virtual BaseFilter* source_computed_inside() { return nullptr; }
  virtual void process_block_with_source(std::int64_t frames) { process_block(frames); }

 public:
  // Feeds `input_port` of this filter from `source_port` of `source`. The rate
  // check comes after the connection is stored, so a mismatch leaves it in place.
  void connect_input(std::int32_t input_port, BaseFilter* source, std::int32_t source_port);

  // Set the rates; both end in `rebuild`. An input rate given while the output
  // rate is still 0 becomes the output rate too.
  void set_input_rate(std::int32_t rate);
  void set_output_rate(std::int32_t rate);
  std::int32_t get_input_rate() const { return input_rate; }
  std::int32_t get_output_rate() const { return output_rate; }
  std::int64_t get_output_history() const { return output_history; }
  std::int32_t get_input_port_count() const { return input_port_count; }
  std::int32_t get_output_port_count() const { return output_port_count; }

  // Runs one pull pass producing `frames` frames (>= 0) at this filter's outputs.
  // Called on the sink only, once per block. A count of 0 does nothing at all.
  // The recorded order only grows, as the buffers do: once the largest graph
  // this sink has pulled was seen, a new recording allocates nothing.
  void process(std::int64_t frames);
  // The same pass for a caller that computes the blocks itself, in one loop
  // of its own: only the sources (filters without inputs) produce their
  // block; every other filter, this sink included, readies its buffers as for
  // process_block and leaves them to the caller. The caller must then write,
  // exactly as process_block would, every output that is read later: the
  // blocks whose ends become a recursion's history, and whatever it reads
  // itself. Either kind of pull may follow the other.
  void ready_pass(std::int64_t frames);

 protected:
  struct Connection {
    std::int32_t source_port = -1;
    BaseFilter* source = nullptr;  // not owned
  };

  std::int32_t input_port_count;
  std::int32_t output_port_count;
  std::int32_t input_rate = 0;
  std::int32_t output_rate = 0;
  std::vector<Connection> connections;
  std::int64_t input_history = 0;
  // Histories and `may_compute_source_inside` are the filter's own, set before
  // its first pass; a later change must be followed by `rebuild`.
  std::int64_t output_history = 0;
  bool may_compute_source_inside = false;

 private:
  // One filter of a recorded pull, and what its turn does.
  struct Step {
    enum Kind : std::uint8_t { kBlock, kBlockWithSource, kBuffersOnly };
    BaseFilter* filter;
    Kind kind;
    std::uint64_t wiring;  // the filter's count when its walk was recorded
  };

  // Runs the sources first, then this filter, unless it already ran in this
  // pass. A pass is the sink's number and the count of its pulls, never
  // repeated: one comparison instead of a walk that marks every filter
  // upstream. With `block_by_consumer` the filter's buffers are readied but
  // its block is left to the consumer that computes it inside its own.
  // `record`, when given, receives each filter's turn in the order taken.
  // With `sources_only` (a ready_pass), only filters without inputs compute.
  void process_if_pending(std::int64_t frames, std::uint64_t sink, std::uint64_t pass,
                          bool block_by_consumer, std::vector<Step>* record, bool sources_only);
  // process or ready_pass: replays the recorded pull while it holds, else walks.
  void pull(std::int64_t frames, bool sources_only);
  // The recorded pull still describes the graph: every filter in it has the
  // wiring count it had then. Asked from the sink towards the sources, so
  // that a filter taken out of the graph (and perhaps destroyed since) is
  // never looked at: the consumer that let it go comes first and differs.
  bool recording_holds() const;
  void replay(std::int64_t frames, bool sources_only);
  void wiring_changed() { ++wiring_; }
  bool ran_in(std::uint64_t sink, std::uint64_t pass) const {
    return last_sink == sink && last_pass == pass;
  }
  // The source of port 0 if this filter can compute its block now.
  BaseFilter* inner_source(std::uint64_t sink, std::uint64_t pass);

  const std::uint64_t number_;  // unique in the process, unlike an address
  std::uint64_t passes = 0;     // pulls with this filter as the sink
  std::uint64_t last_sink = 0;  // the pass this filter last ran in
  std::uint64_t last_pass = 0;

  std::uint64_t wiring_ = 0;  // changes that alter the walk, counted
  // As a sink: the last recorded pull, whether its walk went through, and
  // whether it may be replayed (a graph of equal rates throughout, whose walk
  // gave every filter the sink's frame count).
  std::vector<Step> recorded_;
  bool recorded_whole_ = false;
  bool replayable_ = false;

  const std::int32_t type_code_;
};
}  // namespace Ovrin
