// render: an audio file through the plug-in into another file, block by block
// as a host plays it, with the settings and automation of the command line.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "audio_file.h"
#include "automation.h"
#include "cli.h"
#include "commands.h"
#include "levels.h"
#include "plot.h"
#include "session.h"

namespace ovrin_host {
namespace fs = std::filesystem;
using Ovrin::hosting::Parameter;
using Ovrin::hosting::PluginInstance;

namespace {

// Blocks the signals that end the program on the calling thread while it lives;
// a signal sent to the process then goes to a thread that does not block it.
class SignalsBlockedOnThisThread {
 public:
  // The signal mask belongs to a thread, so an object of this class must be created and destroyed
  // on the same thread.
  SignalsBlockedOnThisThread() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : asynchronous_end_signals()) sigaddset(&signals, s);
    // The old mask is saved here, so that the destructor can put back exactly that mask and a
    // signal blocked before stays blocked.
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
  }
  ~SignalsBlockedOnThisThread() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  // A copy would restore the saved mask a second time, at some other moment.
  SignalsBlockedOnThisThread(const SignalsBlockedOnThisThread&) = delete;
  SignalsBlockedOnThisThread& operator=(const SignalsBlockedOnThisThread&) = delete;

 private:
  sigset_t previous_;
};
// Nothing ties these texts to the code: the defaults and ranges they state, such as 1024 frames
// and 1 to 65536 for --block, are set again in run_render and have to be changed in both places.
CommandSpec render_spec() {
  CommandSpec spec;
  spec.name = "render";
  spec.synopsis = "[options] INPUT OUTPUT";
  spec.summary =
      "Plays INPUT through the plug-in and writes the result to OUTPUT, at the input's\n"
      "sample rate and, unless told otherwise, in its sample format. Prints the input's and\n"
      "the output's peak and RMS level and the largest gain reduction (over 10 ms windows).\n"
      "Each channel of a file with several goes through its own instance of a mono plug-in;\n"
      "a stereo plug-in takes a stereo file whole, in one instance.";
  spec.options = plugin_options();
  for (auto& o : settings_options()) spec.options.push_back(o);
  // The second field names the option's value. It is empty for split-at-changes and quiet, which
  // run_render reads with has() alone.
  const std::vector<OptionSpec> own = {
      {"save-state", "FILE", "write the plug-in's state record after the render"},
      {"sidechain", "FILE",
       "feed FILE (1 or 2 channels, INPUT's rate) to the side-chain input and switch\n"
       "\"Sidechain\" to External, unless --set says otherwise"},
      {"automation", "FILE", "parameter changes over time (format below)"},
      {"split-at-changes", "", "start a new block at every automation point"},
      {"format", "NAME", "output container: wav, flac, aiff, ogg, caf, w64 (default: extension)"},
      {"sample-format", "NAME",
       "pcm16, pcm24, pcm32, float, double, vorbis (default: the input's)"},
      {"block", "FRAMES", "frames per process call, 1 to 65536 (default 1024)"},
      {"precision", "BITS", "32 or 64-bit processing (default: 64 when the plug-in offers it)"},
      {"meter", "FILE",
       "write the plug-in's own gain-reduction meter, block by block, as CSV (for\n"
       "'measure reduction --meter')"},
      {"quiet", "", "print nothing but errors and the warning of clipped samples"},
  };
  spec.options.insert(spec.options.end(), own.begin(), own.end());
  // Exactly INPUT and OUTPUT: run_render indexes positional()[0] and [1] without a check of its
  // own.
  spec.min_positional = spec.max_positional = 2;
  spec.epilogue =
      std::string(kPluginDefault) +
      "\nSettings apply in this order: --load-state, --preset, --bypass, then every --set\n"
      "and --set-normalized as given. A value outside a parameter's range is an error.\n"
      "\nThe plug-in processes offline, as for an export. Our compressor rebuilds its\n"
      "gain-curve table in the background after a curve setting changes (also when Slope,\n"
      "Softness, Color or Quality are automated); offline, each block waits for that table,\n"
      "so a render is the same sample for sample every time, on a busy machine too.\n"
      "--settle is not needed for it; it is kept for scripts and for other plug-ins.\n"
      "\nWith --sidechain the plug-in's side-chain bus is activated and takes FILE; past\n"
      "its end it takes silence. External detection follows the --preset, so a --set\n"
      "Sidechain=Internal after it switches back to the main input.\n"
      "\nAutomation file, one point a line ('#' starts a comment):\n"
      "  0.5      Threshold=-30       time in seconds\n"
      "  1500ms   Makeup Gain=3       or milliseconds\n"
      "  66150smp Dry/Wet=0.5         or samples\n"
      "Each point reaches the plug-in in the parameter queue of the block it falls in, at\n"
      "its sample offset there (or, with --split-at-changes, at the start of a block).\n"
      "A point at or after the end of INPUT, however far, never applies; the render says\n"
      "how many there were. Values are finite decimal numbers in the parameter's range.\n"
      "\nOUTPUT is written under a temporary name beside it and renamed when complete (a\n"
      "symbolic link stays and the file it points to is written); it may not be INPUT,\n"
      "and --save-state may name neither. A device, FIFO or socket (/dev/null, to time a\n"
      "render) is written directly, as a stream, in the input's container unless its name\n"
      "or --format says another; WAV, AIFF, CAF and Wave64 go back to finish their header,\n"
      "so into a pipe only FLAC and Ogg can go (the others are refused, exit 2). A read\n"
      "error (a damaged file, or one shorter than its header announces) fails the render\n"
      "(exit 1) and leaves no OUTPUT; so does any way the render stops early.\n"
      "\nInteger sample formats (PCM) end at full scale: samples beyond it are clipped,\n"
      "counted in the summary and warned about on standard error, also with --quiet.\n"
      "Float and double samples keep them. Examples:\n"
      "  ovrin-host render in.flac out.wav --preset \"Serial Compression\" --set Threshold=-20\n"
      "  ovrin-host render in.wav out.wav --set \"Makeup Gain\"=3 --save-state my.state\n";
  return spec;
}

// Draws one line on standard error and redraws it in place. During the render the writer thread
// alone calls update(); finish() comes from the main thread after that thread is joined, so there
// is no lock.
class Progress {
 public:
  // A total of 0 switches the bar off, which also keeps update() from dividing by zero.
  Progress(std::int64_t total, bool enabled) : total_(total), enabled_(enabled && total > 0) {}
  void update(std::int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(100 * done / total_);
    // A chunk that does not move the whole percentage costs no output.
    if (percent == shown_) return;
    shown_ = percent;
    char bar[41];
    // Integer division rounds down: 37 percent gives 37 * 40 / 100 = 14 marks of 40. The loop
    // below stops at 40 whatever the percentage, so bar cannot overflow.
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
    std::fflush(stderr);
  }
  // Returns to the start of the line and erases it, so that the summary does not run into the bar.
  // If nothing was drawn, nothing is sent.
  void finish() {
    if (enabled_ && shown_ >= 0) std::fputs("\r\033[K", stderr);
  }

 private:
  std::int64_t total_;
  bool enabled_;
  // -1 differs from every real percentage, so 0% is drawn too.
  int shown_ = -1;
};

// The file is read, processed and written in chunks of several blocks, on
// three threads: a reader fills free chunks, this thread runs them through the
// plug-in block by block, and a writer measures and writes them, so that
// decoding and encoding overlap the processing (and the settle time). Every
// buffer is allocated before the first block.
constexpr std::size_t kSlots = 4;

// Room for a chunk's samples, left uninitialised: each stage writes the
// frames the next one reads. Zeroing the chunks (megabytes) would hold up the
// first block by about 2 ms, and the pages are touched as the chunks fill.
template <typename Sample>
class ChunkSamples {
 public:
  // The elements have no defined value until a stage writes them, so only the first `frames`
  // frames of a chunk may be read.
  void allocate(std::size_t count) {
    samples_ = std::make_unique_for_overwrite<Sample[]>(count);
    size_ = count;
  }
  Sample* data() { return samples_.get(); }
  std::size_t size() const { return size_; }
  Sample& operator[](std::size_t i) { return samples_[i]; }

 private:
  std::unique_ptr<Sample[]> samples_;
  std::size_t size_ = 0;
};

// A chunk has no lock of its own. It belongs to whichever stage popped its slot number last, and
// going round free_slots, filled and processed passes it on; the mutex of each queue makes one
// stage's writes visible to the next. After pushing the number a stage must not touch the chunk.
template <typename Sample>
struct Chunk {
  std::int64_t start = 0;                           // first frame
  std::int64_t frames = 0;                          // 0: the end of the input
  // For a mono file the plug-in reads and writes these two directly; with more channels the planar
  // buffers stand between them and the plug-in.
  ChunkSamples<Sample> in, out;                     // interleaved
  std::vector<ChunkSamples<Sample>> in_ch, out_ch;  // per channel, for files of several
  // A copy travels with the chunk because the reader may be several chunks ahead when the writer
  // needs these values.
  std::vector<double> in_windows;                   // the input's windows closed in this chunk
};

// Slot numbers handed from one stage to the next; close() ends the waiting.
class SlotQueue {
 public:
  // There is no test for a full queue: just kSlots numbers exist and each is in one place at a
  // time, so size_ cannot pass kSlots.
  void push(std::size_t slot) {
    {
      const std::lock_guard lock(mutex_);
      // With head_ 3 and size_ 2 the number goes to (3 + 2) % 4 = 1, past the wrap.
      slots_[(head_ + size_++) % kSlots] = slot;
    }
    // Notified after the lock is released, so the woken thread does not at once wait for the
    // mutex.
    ready_.notify_one();
  }
  // False once closed and empty.
  bool pop(std::size_t& slot) {
    // Numbers still queued when close() is called are delivered first, because take() looks at
    // size_ and not at closed_. The render's last chunks depend on this.
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return size_ > 0 || closed_; });
    return take(slot);
  }
  // The same, looking every `period` instead of being woken. For the stage
  // after the processing thread, which is the render's bottleneck: waking a
  // sleeping thread costs the waker a system call and, on a virtual machine,
  // an interrupt through the hypervisor (tens of microseconds there, once
  // per chunk), while a push that finds no waiter costs nothing.
  bool poll(std::size_t& slot, std::chrono::microseconds period) {
    std::unique_lock lock(mutex_);
    while (size_ == 0 && !closed_) {
      // The mutex must be free during the sleep, or push() would have to wait it out.
      lock.unlock();
      std::this_thread::sleep_for(period);
      lock.lock();
    }
    return take(slot);
  }
  // May be called more than once: after an error in the writer, free_slots is closed there and
  // again in finish().
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  // The caller must hold mutex_. Both callers wait until there is a number or the queue is closed,
  // so false here means closed and empty.
  bool take(std::size_t& slot) {
    if (size_ == 0) return false;
    slot = slots_[head_];
    head_ = (head_ + 1) % kSlots;
    --size_;
    return true;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t slots_[kSlots] = {};
  std::size_t head_ = 0, size_ = 0;
  bool closed_ = false;
};

// Filled once the threads are joined; run_render prints the summary and the warnings from it.
struct Result {
  Levels input, output;
  double largest_reduction = 0;
  double largest_at = 0;
  // Automation points the loop never reached.
  std::size_t late_points = 0;
  std::int64_t clipped = 0;
};

// Holds references to objects of run_render, which must outlive the loop. While the threads run,
// each part has one user: the reader thread reads from `reader`, the writer thread uses `writer`
// and `progress`, and the calling thread uses the instances, the automation and the meter.
struct RenderJob {
  AudioReader& reader;
  // The side-chain's channels, planar, at least as long as the input; empty
  // without one.
  const std::vector<std::vector<double>>& sidechain;
  AudioWriter& writer;
  std::vector<std::unique_ptr<PluginInstance>>& instances;
  // instances.size() * width equals the file's channel count; render_loop relies on it when it
  // slices the pointer arrays.
  int width;  // channels per instance
  // Must be in order of frame, since the loop walks it once with a single index.
  const std::vector<AutomationPoint>& automation;
  bool split;
  int block;
  int settle_ms;
  Progress& progress;
  // The plug-in's read-only "Gain Reduction" to record per block, with room
  // for every block reserved; kNoParamId without --meter.
  vst3::ParamID meter_id;
  std::vector<std::pair<std::int64_t, double>>& meter;  // block end, normalised value
};

// Runs the whole render and returns after both helper threads have ended. Slots circulate from
// free_slots to the reader, through filled to this thread, through processed to the writer and
// back, so at most kSlots chunks are in memory however long the input is. An error on any of the
// three threads ends the other two and is thrown from here.
template <typename Sample>
Result render_loop(const RenderJob& job) {
  const int channels = job.reader.format().channels;
  const auto ch = static_cast<std::size_t>(channels);
  // The largest whole number of blocks within 65536 frames: 64 blocks for 1024, 65 blocks (65000
  // frames) for 1000, one for 65536. A full chunk therefore never cuts a block short.
  const std::int64_t chunk_frames = job.block * std::max(1, 65536 / job.block);
  std::array<Chunk<Sample>, kSlots> chunks;
  for (auto& c : chunks) {
    c.in.allocate(static_cast<std::size_t>(chunk_frames) * ch);
    c.out.allocate(c.in.size());
    if (ch > 1) {
      c.in_ch.resize(ch);
      c.out_ch.resize(ch);
      for (std::size_t k = 0; k < ch; ++k) {
        c.in_ch[k].allocate(static_cast<std::size_t>(chunk_frames));
        c.out_ch[k].allocate(static_cast<std::size_t>(chunk_frames));
      }
    }
  }
  // Filled anew for each block but sized once, so the processing loop does not allocate for them.
  std::vector<const Sample*> in_ptr(ch);
  std::vector<Sample*> out_ptr(ch);
  // The side-chain in the processing's sample size, made before the first block.
  std::vector<std::vector<Sample>> sidechain;
  for (const auto& plane : job.sidechain) sidechain.emplace_back(plane.begin(), plane.end());
  std::vector<const Sample*> aux_ptr(sidechain.size());
  // 10 ms windows; the reader measures the input, the writer the output and
  // pairs the windows of each chunk.
  const std::int64_t window = std::max<std::int64_t>(1, job.reader.format().rate / 100);
  SignalLevels input_levels(window, channels), output_levels(window, channels);
  LargestReduction largest(window, job.reader.format().rate);
  // A chunk can also close a window begun in the one before, hence the extra room: 65536 / 441 + 2
  // = 150 entries.
  for (auto& c : chunks) c.in_windows.reserve(static_cast<std::size_t>(chunk_frames / window + 2));

  SlotQueue free_slots, filled, processed;
  for (std::size_t i = 0; i < kSlots; ++i) free_slots.push(i);
  // An exception may not leave a thread's function, so each helper stores its own here. They are
  // read after the joins, which makes that free of races.
  std::exception_ptr reader_error, writer_error;
  std::thread reader([&] {
    try {
      std::int64_t position = 0;
      for (std::size_t slot; free_slots.pop(slot);) {
        Chunk<Sample>& c = chunks[slot];
        c.start = position;
        // The span counts samples of all channels, while the return value counts frames; 0 marks
        // the end of the input.
        c.frames = job.reader.read(std::span<Sample>(c.in.data(), c.in.size()), input_levels);
        position += c.frames;
        // Copied and then cleared, so each chunk carries just the windows that closed in it.
        c.in_windows.assign(input_levels.window_mean_squares().begin(),
                            input_levels.window_mean_squares().end());
        input_levels.clear_windows();
        // Planar for the plug-in, here rather than on the audio thread.
        if (ch > 1)
          for (std::size_t i = 0; i < static_cast<std::size_t>(std::max<std::int64_t>(c.frames, 0));
               ++i)
            for (std::size_t k = 0; k < ch; ++k) c.in_ch[k][i] = c.in[i * ch + k];
        // The empty chunk at the end is pushed too; it is the mark that stops the processing loop.
        filled.push(slot);
        if (c.frames <= 0) break;
      }
    } catch (...) {
      reader_error = std::current_exception();
    }
    // Outside the try block, so it also runs after a read error. Without it the processing thread
    // would wait in pop() for ever. Chunks read before the error are still processed, and the
    // error is thrown at the end.
    filled.close();
  });
  std::thread writer([&] {
    try {
      // A chunk takes the processing thread about a fifth of a millisecond.
      for (std::size_t slot; processed.poll(slot, std::chrono::microseconds(50));) {
        Chunk<Sample>& c = chunks[slot];
        if (ch > 1)
          for (std::size_t i = 0; i < static_cast<std::size_t>(c.frames); ++i)
            for (std::size_t k = 0; k < ch; ++k) c.out[i * ch + k] = c.out_ch[k][i];
        // write() also measures the samples into output_levels, whose windows the next step needs.
        job.writer.write(
            std::span<const Sample>(c.out.data(), static_cast<std::size_t>(c.frames) * ch),
            output_levels);
        // The two lists match entry by entry, because both sides use the same window length and
        // have seen the same frames up to the end of this chunk.
        largest.add(c.in_windows, output_levels.window_mean_squares(), c.start + c.frames);
        output_levels.clear_windows();
        job.progress.update(c.start + c.frames);
        // Last, because the reader may overwrite the chunk as soon as its number is free.
        free_slots.push(slot);
      }
    } catch (...) {
      writer_error = std::current_exception();
      // With no slots coming back the reader runs out and closes filled, which in turn ends the
      // processing loop. The writer's error is then thrown after the joins.
      free_slots.close();
    }
  });
  // Closes before it joins: the reader may be waiting for a free slot and the writer for a
  // processed one. The writer still drains what was pushed, so on the normal path no chunk is
  // lost. It must run on every way out, since destroying a joinable std::thread ends the program.
  const auto finish = [&] {
    free_slots.close();
    processed.close();
    reader.join();
    writer.join();
  };

  // This thread is the plug-in's audio thread from here on. The handler that
  // removes a half-written output on SIGINT, SIGTERM or SIGHUP does file I/O, so
  // it must run on the reader or writer thread, never inside process().
  const SignalsBlockedOnThisThread audio_thread_signals;

  // The first automation point not yet handed to the plug-in; it only moves forward, across blocks
  // and chunks.
  std::size_t next = 0;
  try {
    // The settings were applied without waiting, so this one pause serves all instances together.
    if (job.settle_ms > 0)  // the reader already decodes the first chunks meanwhile
      std::this_thread::sleep_for(std::chrono::milliseconds(job.settle_ms));
    for (std::size_t slot; filled.pop(slot);) {
      Chunk<Sample>& c = chunks[slot];
      if (c.frames <= 0) break;
      for (std::int64_t at = 0; at < c.frames;) {
        const std::int64_t position = c.start + at;
        // The input's last block may be short: 2500 frames at a block size of 1024 run as 1024,
        // 1024 and 452.
        std::int64_t n = std::min<std::int64_t>(job.block, c.frames - at);
        // With points at 0 and 300 and a block size of 1024, the first block has 300 frames and
        // the next starts at 300, with a full 1024 if the chunk has them. The point found lies
        // strictly after position, so n stays at least 1.
        if (job.split) {
          // This block carries the points at its start; it ends at the next one.
          std::size_t later = next;
          while (later < job.automation.size() && job.automation[later].frame <= position) ++later;
          if (later < job.automation.size())
            n = std::min(n, job.automation[later].frame - position);
        }
        // A point exactly at position + n belongs to the next block. At a block size of 1024 a
        // point at 1500 goes to the second block with offset 1500 - 1024 = 476.
        for (; next < job.automation.size() && job.automation[next].frame < position + n; ++next) {
          const AutomationPoint& p = job.automation[next];
          const auto offset =
              static_cast<vst3::int32>(std::max<std::int64_t>(0, p.frame - position));
          // Every instance gets the same points, so the channels of a file change together.
          for (auto& instance : job.instances)
            if (!instance->input_changes().add(p.id, offset, p.normalized))
              fail(kExitUsage, "too many automation points in one block at " +
                                   std::to_string(p.frame) + " samples; use a smaller --block");
        }
        for (std::size_t k = 0; k < ch; ++k) {
          in_ptr[k] = (ch > 1 ? c.in_ch[k].data() : c.in.data()) + at;
          out_ptr[k] = (ch > 1 ? c.out_ch[k].data() : c.out.data()) + at;
        }
        const auto w = static_cast<std::size_t>(job.width);
        // The plug-in gets side-chain pointers only when the planes hold the whole block, so it
        // cannot read past their end; otherwise it gets an empty span.
        const bool keyed =
            !sidechain.empty() && position + n <= static_cast<std::int64_t>(sidechain[0].size());
        for (std::size_t k = 0; k < aux_ptr.size() && keyed; ++k)
          aux_ptr[k] = sidechain[k].data() + position;
        // Instance i takes w neighbouring channels from i * w on: with width 1 the second instance
        // gets channel 1, with width 2 the single instance gets both.
        for (std::size_t i = 0; i < job.instances.size(); ++i) {
          const vst3::tresult r = job.instances[i]->process(
              std::span<const Sample* const>(in_ptr.data() + i * w, w),
              std::span<Sample* const>(out_ptr.data() + i * w, w), static_cast<vst3::int32>(n),
              keyed ? std::span<const Sample* const>(aux_ptr) : std::span<const Sample* const>());
          if (r != vst3::kResultOk)
            fail(kExitPlugin,
                 "the plug-in failed to process a block (" + Ovrin::hosting::result_name(r) + ")");
        }
        // The size test keeps emplace_back within the reserved room, so it does not allocate
        // between blocks. The first instance is enough, since run_render refuses --meter with
        // several.
        if (job.meter_id != vst3::kNoParamId && job.meter.size() < job.meter.capacity())
          if (const auto value = job.instances[0]->reported_output(job.meter_id))
            job.meter.emplace_back(position + n, *value);
        at += n;
      }
      processed.push(slot);
    }
  } catch (...) {
    // The threads use this function's local variables, so they must be joined before the exception
    // unwinds them.
    finish();
    throw;
  }
  finish();
  // If both helpers failed, the reader's error is the one reported.
  if (reader_error) std::rethrow_exception(reader_error);
  if (writer_error) std::rethrow_exception(writer_error);

  // The levels belong to the helper threads until the joins above. Their window lists were cleared
  // after each chunk, so the add below sees just what finish() leaves for the end of the file.
  input_levels.finish();
  output_levels.finish();
  largest.add(input_levels.window_mean_squares(), output_levels.window_mean_squares(),
              output_levels.frames());
  Result result;
  result.input = input_levels.whole();
  result.output = output_levels.whole();
  // With 10 points and next at 8, two lay at or after the end.
  result.late_points = job.automation.size() - next;
  result.largest_reduction = largest.reduction_db();
  result.largest_at = largest.time();
  result.clipped = job.writer.clipped_samples();
  return result;
}

// The whole side-chain file, planar, padded with silence to `frames`.
std::vector<std::vector<double>> read_sidechain(const fs::path& path, const AudioFormat& input,
                                                int block) {
  AudioReader reader(path);
  const AudioFormat& format = reader.format();
  // Nothing is resampled: frame i of the side-chain is played against frame i of the input.
  if (format.rate != input.rate)
    fail(kExitUsage, "the side-chain " + path.string() + " runs at " + std::to_string(format.rate) +
                         " Hz and the input at " + std::to_string(input.rate) + " Hz");
  if (format.channels != 1 && format.channels != 2)
    fail(kExitUsage, "the side-chain " + path.string() + " has " + std::to_string(format.channels) +
                         " channels; it takes 1 or 2");
  const auto ch = static_cast<std::size_t>(format.channels);
  // For an input of 100000 frames, a side-chain of 80000 and a block of 1024 this is 101024
  // frames, and those past 80000 keep the zeros they start with.
  const auto length = static_cast<std::size_t>(std::max(format.frames, input.frames) + block);
  std::vector<std::vector<double>> planes(ch, std::vector<double>(length, 0.0));
  // Here just because read() needs something to measure into; the values are not used.
  SignalLevels levels(std::max(1, format.rate / 100), format.channels);
  std::vector<double> chunk(65536 * ch);
  std::size_t at = 0;
  for (std::int64_t got; (got = reader.read(std::span<double>(chunk), levels)) > 0;) {
    // The bound on at + i keeps the copy inside the planes even if the file yields more frames
    // than its header announced.
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) && at + i < length; ++i)
      for (std::size_t k = 0; k < ch; ++k) planes[k][at + i] = chunk[i * ch + k];
    at += static_cast<std::size_t>(got);
  }
  return planes;
}

// `width` pads the path, so that the figures of the input and output lines stand under each other.
void print_levels(const char* what, const fs::path& path, int width, const Levels& l) {
  std::printf("%-7s %-*s  peak %7.2f dBFS   RMS %7.2f dBFS\n", what, width, path.string().c_str(),
              to_db(l.peak), to_db(l.rms()));
}
}  // namespace

// Checks the arguments and paths first, then loads and starts the plug-in, and opens OUTPUT only
// when the settings are applied. After the render the side files are written and the output is
// committed last.
int run_render(const std::vector<std::string>& arguments) {
  const CommandSpec spec = render_spec();
  const auto args = parse_command(spec, arguments);
  if (!args) return kExitOk;
  const fs::path input = args->positional()[0], output = args->positional()[1];
  const bool quiet = args->has("quiet");
  const int block = static_cast<int>(args->get_integer("block", 1, 65536).value_or(1024));
  // The range lets 33 to 63 through, which the test below refuses.
  const auto precision = args->get_integer("precision", 32, 64);
  if (precision && *precision != 32 && *precision != 64)
    fail(kExitUsage, "--precision is 32 or 64, not " + std::to_string(*precision));

  AudioReader reader(input);
  if (same_file(input, output))
    fail(kExitUsage,
         "refusing to write over the input " + input.string() + "; choose another OUTPUT");
  // Over the input the state record would destroy the audio; over the output
  // the audio, renamed into place after the state is written, would replace it.
  if (const auto state = args->get("save-state")) {
    if (same_file(*state, input))
      fail(kExitUsage, "refusing to write the state over the input " + input.string() +
                           "; choose another --save-state file");
    if (same_file(*state, output))
      fail(kExitUsage, "--save-state and OUTPUT name the same file " + output.string() +
                           "; choose another --save-state file");
  }
  std::string note;
  // Whatever is put in note is held back until the plug-in is set up, and printed then unless
  // --quiet is given.
  const int format = choose_output_format(output, args->get("format"), args->get("sample-format"),
                                          reader.format().format, note);

  // Declared before the instances, so it is destroyed after them.
  Session session(locate_plugin(args->get("plugin")), args->get("class"));
  std::vector<std::unique_ptr<PluginInstance>> instances;
  // One instance to begin with: its parameters, buses and width decide whether the job is possible
  // and how many more are needed.
  instances.push_back(session.instantiate());
  PluginInstance& first = *instances[0];
  Settings settings = read_settings(*args, first);
  std::vector<std::vector<double>> sidechain;
  if (const auto file = args->get("sidechain")) {
    const auto inputs = first.buses(vst3::kAudio, vst3::kInput);
    // Input bus 0 is the main one; the side-chain has to be bus 1 and of the auxiliary kind.
    if (inputs.size() < 2 || inputs[1].busType != vst3::kAux)
      fail(kExitUsage, "the plug-in has no side-chain input for --sidechain");
    require_regular_file(*file, "side-chain");
    sidechain = read_sidechain(*file, reader.format(), block);
    // External after the preset and bypass, before the --set values, which
    // may switch it back.
    const auto parameters = first.parameters();
    const Parameter& choice = find_parameter(parameters, "Sidechain");
    // Relies on read_settings putting one value for each --set and --set-normalized at the end of
    // the list. With 7 values, 2 of them from such options, External is inserted at index 5.
    const std::size_t sets = args->all("set").size() + args->all("set-normalized").size();
    settings.values.insert(settings.values.end() - static_cast<std::ptrdiff_t>(sets),
                           {choice.id, checked_normalized(first, choice, "External")});
  }
  std::vector<AutomationPoint> automation;
  // The rate turns times into frames: 1500 ms at 44100 Hz is frame 66150.
  if (const auto file = args->get("automation"))
    automation = read_automation(*file, reader.format().rate, first);

  // Without --precision 64 bits win if the plug-in can process them. The check after it covers the
  // requested size as well as the fallback to 32.
  const bool wide = precision ? *precision == 64 : first.can_process(vst3::kSample64);
  if (!first.can_process(wide ? vst3::kSample64 : vst3::kSample32))
    fail(kExitUsage, "the plug-in cannot process " + std::string(wide ? "64" : "32") +
                         "-bit samples; use --precision " + (wide ? "32" : "64"));
  Ovrin::hosting::ProcessConfig config;
  config.sample_rate = reader.format().rate;
  // The loop never passes more than this many frames in one call.
  config.max_block = block;
  config.sample_size = wide ? vst3::kSample64 : vst3::kSample32;
  config.process_mode = vst3::kOffline;
  config.aux_input_channels = static_cast<vst3::int32>(sidechain.size());
  config.activate_aux_inputs = !sidechain.empty();
  // Room for the points of one block, at least 16: 5 points give 16, and 3000 points with a block
  // of 1024 give 1025. When the queue takes no more, add() returns false and the render fails with
  // advice to use a smaller block.
  config.max_points = std::max<vst3::int32>(
      16, static_cast<vst3::int32>(
              std::min<std::size_t>(automation.size(), static_cast<std::size_t>(block)) + 1));
  // Shared by the first and the further instances, so a refusal by any of them ends with the
  // plug-in exit code and names the rate.
  const auto start = [&](PluginInstance& plugin) {
    try {
      plugin.start(config);
    } catch (const std::exception& e) {
      fail(kExitPlugin, std::string("the plug-in refused to run at ") +
                            std::to_string(reader.format().rate) + " Hz: " + e.what());
    }
  };
  start(first);

  const int channels = reader.format().channels;
  const int width = first.channels(vst3::kInput, 0);
  // A mono plug-in fits any channel count, through more instances; a wider one must match the file
  // exactly. This also makes the division below come out even.
  if (width != 1 && width != channels)
    fail(kExitUsage, "the plug-in takes " + std::to_string(width) + " channels and " +
                         input.string() + " has " + std::to_string(channels));
  if (first.channels(vst3::kOutput, 0) != width)
    fail(kExitPlugin, "the plug-in's output is not as wide as its input");
  const int count = channels / width;
  if (count > 1 && !quiet)
    std::fprintf(stderr,
                 "ovrin-host: %s has %d channels; each goes through its own instance of "
                 "the mono plug-in\n",
                 input.string().c_str(), channels);
  for (int i = 1; i < count; ++i) {
    instances.push_back(session.instantiate());
    start(*instances.back());
  }
  // apply_settings would otherwise wait once per instance. The real settle time stays in settings
  // and goes to the render loop, which waits once while the reader already decodes.
  Settings no_wait = settings;
  no_wait.settle_ms = 0;
  for (auto& instance : instances) apply_settings(*instance, no_wait);
  if (!note.empty() && !quiet) std::fprintf(stderr, "ovrin-host: %s\n", note.c_str());

  AudioWriter writer(output, format, reader.format().rate, channels);
  // The bar moves its cursor with control characters, so it is shown only when standard error is a
  // terminal.
  Progress progress(reader.format().frames, !quiet && ::isatty(STDERR_FILENO));
  vst3::ParamID meter_id = vst3::kNoParamId;
  std::vector<std::pair<std::int64_t, double>> meter;
  if (args->has("meter")) {
    // Found by its title and the read-only flag, as the parameter's id is not known here.
    for (const Parameter& p : first.parameters())
      if ((p.flags & vst3::ParameterInfo::kIsReadOnly) != 0 && p.title == "Gain Reduction")
        meter_id = p.id;
    if (meter_id == vst3::kNoParamId || count > 1)
      fail(kExitUsage, "the plug-in reports no gain reduction of its own for --meter");
    // 480000 frames at a block size of 1024 reserve 468 + 128 + 8 = 604 entries.
    meter.reserve(static_cast<std::size_t>(reader.format().frames / block + 2 * 65536 / block + 8));
  }
  const RenderJob job{reader,
                      sidechain,
                      writer,
                      instances,
                      width,
                      automation,
                      args->has("split-at-changes"),
                      block,
                      settings.settle_ms,
                      progress,
                      meter_id,
                      meter};
  // The sample type must agree with config.sample_size, which was set from the same flag.
  const Result result = wide ? render_loop<double>(job) : render_loop<float>(job);
  progress.finish();
  for (auto& instance : instances) instance->stop();
  // The first instance stands for all, as each had the same settings and automation.
  if (settings.save_state) save_state_file(first, *settings.save_state);
  double meter_most = 0;
  if (const auto file = args->get("meter")) {
    std::vector<std::vector<double>> rows;
    std::int64_t previous = 0;
    for (const auto& [end, value] : meter) {
      const double db = first.to_plain(meter_id, value);
      meter_most = std::max(meter_most, db);
      // The time is the middle of the block: at 48000 Hz the block from frame 1024 to 2048 is
      // entered at 1536 / 48000 = 0.032 s.
      rows.push_back({0.5 * static_cast<double>(previous + end) / reader.format().rate, db});
      previous = end;
    }
    write_csv(*file, "time_s,gain_reduction_dB", rows);
  }
  // Comes after the state and the meter file, so a failure to write either leaves the output
  // uncommitted.
  writer.commit();

  if (result.late_points > 0 && !quiet)
    std::fprintf(stderr, "ovrin-host: %zu automation points lie after the end of the input\n",
                 result.late_points);
  if (!quiet) {
    const auto column = static_cast<int>(std::max(input.string().size(), output.string().size()));
    print_levels("input", input, column, result.input);
    print_levels("output", output, column, result.output);
    if (result.clipped > 0)
      std::printf("clipped %lld output samples beyond full scale\n",
                  static_cast<long long>(result.clipped));
    std::printf("largest gain reduction %.2f dB", result.largest_reduction);
    // Without any reduction there is no moment to name.
    if (result.largest_reduction > 0) std::printf(" (at %.2f s)", result.largest_at);
    std::printf("\n");
    if (meter_id != vst3::kNoParamId)
      std::printf("largest gain reduction on the plug-in's meter %.2f dB\n", meter_most);
  }
  // Also with --quiet: the file holds other samples than the plug-in gave.
  if (result.clipped > 0)
    std::fprintf(stderr,
                 "ovrin-host: warning: %lld samples of %s lay beyond full scale and were "
                 "clipped (%s); lower the gain, or write float samples (--sample-format "
                 "float)\n",
                 static_cast<long long>(result.clipped), output.string().c_str(),
                 describe_format(format).c_str());
  return kExitOk;
}

}  // namespace ovrin_host
