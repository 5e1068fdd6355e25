// Audio files through libsndfile, and files that appear under their final
// name only once complete.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "levels.h"

namespace ovrin_host {

// Where a command writes a file. A regular file, or a name that does not exist
// yet, is written under a temporary name beside it and renamed over it by
// commit(); without commit() (an error, an exception, a signal that ends the
// program) the temporary file is removed. A symbolic link is followed and the
// file it points to written, so the link stays. A device, FIFO or socket is
// written directly, as a stream, and is never replaced. `needs_seeking` says
// that the writer goes back to finish a header: a stream that cannot seek is
// then refused with kExitUsage before anything is written. kExitFile when the
// folder does not exist or is not writable.
class PendingFile {
 public:
  explicit PendingFile(const std::filesystem::path& destination, bool needs_seeking = false);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& destination() const { return destination_; }
  void commit();

 private:
  void open_stream(std::filesystem::file_type type, bool needs_seeking);
  void release_slot();

  std::filesystem::path destination_;  // as the user named it, for messages
  std::filesystem::path target_;       // with its symbolic links followed; empty for a stream
  std::filesystem::path temporary_;    // empty for a stream
  int fd_ = -1;
  int slot_ = -1;  // in the list a signal handler cleans up
  bool committed_ = false;
};

// The signals that end the program and, with SIGINT, SIGTERM and the like,
// remove the pending temporary files first. A thread that must not run file
// I/O (the audio thread) blocks these.
std::span<const int> asynchronous_end_signals();

// `path` with its symbolic links followed, also when the last one dangles (the
// name it points to is then returned). kExitFile on a loop.
std::filesystem::path follow_symlinks(const std::filesystem::path& path);

struct AudioFormat {
  int rate = 0;
  int channels = 0;
  std::int64_t frames = 0;
  int format = 0;  // SF_FORMAT_* container | sample format
};

// True when both paths name one file: the same file when both exist,
// otherwise the same place once resolved, symbolic links followed (so
// "out.wav", "./out.wav" and a dangling link to out.wav match before any is
// written).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// "WAV, 16-bit PCM" and the like.
std::string describe_format(int format);

class AudioReader {
 public:
  // kExitFile naming the file when it is missing, unreadable or not audio, or
  // when its header announces more audio data than the file holds.
  explicit AudioReader(const std::filesystem::path& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const AudioFormat& format() const { return format_; }
  const std::filesystem::path& path() const { return path_; }
  // Interleaved frames in [-1, 1) for integer files, measured into `levels`
  // on the way; returns frames read (0 at the end). kExitFile when the decoder
  // reports an error (a damaged or cut file) or the file ends before the
  // frames its header announced. Sample is double or float.
  template <typename Sample>
  std::int64_t read(std::span<Sample> interleaved, SignalLevels& levels);

 private:
  std::int64_t checked(sf_count_t frames);

  std::filesystem::path path_;
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
  std::int64_t frames_read_ = 0;
  std::vector<std::int16_t> pcm16_;  // 16-bit files are read as they are stored
};

// The output's SF_FORMAT from its extension or `--format` (a device, FIFO or
// socket without a known extension takes the input's container), and its sample
// format from `--sample-format` or else the input's when the container holds
// it (otherwise the nearest it holds; `note` then says which). kExitUsage on
// unknown names and combinations the container cannot hold.
int choose_output_format(const std::filesystem::path& output,
                         const std::optional<std::string>& container,
                         const std::optional<std::string>& sample_format, int input_format,
                         std::string& note);

class AudioWriter {
 public:
  // Writes through a PendingFile; commit() finishes and renames.
  AudioWriter(const std::filesystem::path& path, int format, int rate, int channels);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Measures the frames into `levels` and writes them. Sample is double or float.
  template <typename Sample>
  void write(std::span<const Sample> interleaved, SignalLevels& levels);
  void commit();
  // Samples beyond full scale so far, which an integer sample format clips;
  // always 0 for float formats, which keep them.
  std::int64_t clipped_samples() const { return clipped_; }

 private:
  void check_written(sf_count_t frames, sf_count_t written);

  PendingFile pending_;
  SNDFILE* file_ = nullptr;
  int channels_;
  bool pcm16_;    // converted here and written as stored
  bool integer_;  // clips at full scale
  std::vector<std::int16_t> pcm16_out_;
  std::int64_t written_frames_ = 0, flushed_frames_ = 0;  // handed to the disk from early on
  std::int64_t clipped_ = 0;
};

}  // namespace ovrin_host
