/*
 * Reads and writes audio through libsndfile, and puts a finished file under its final name in a
 * single step. choose_output_format settles the container and sample format; AudioWriter then has
 * PendingFile open either a stream or a temporary file beside the target, and passes blocks of
 * samples to it. Nothing reaches the target's name until commit(), which closes the audio file
 * first and renames second; without it the temporary file is removed. The signal handler shares a
 * small table of temporary paths with PendingFile for the same purpose. AudioReader checks the
 * file before opening it and again after each read, and both directions measure levels as they go.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <type_traits>
#include <utility>

#include "cli.h"
#include "header_length.h"
#include "pcm16.h"
#include "writeback.h"

namespace ovrin_host {
namespace fs = std::filesystem;

namespace {
// The temporary files to remove when a signal ends the program: a few slots,
// claimed by the PendingFiles alive at the time.
constexpr int kPendingSlots = 4;
// Fixed arrays, because the signal handler reads them and must not touch the heap or a string that
// is being changed.
char g_pending_paths[kPendingSlots][4096];
// True only while the path in the same slot is complete; PendingFile writes the path before it
// sets the flag.
std::atomic<bool> g_pending_used[kPendingSlots];

// Sent to the program, and ending it by default.
constexpr std::array kAsynchronousEndSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1,
                                             SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM, SIGPOLL};
// Faults of the running code: the handler returns and the fault repeats, now
// with the default action, so that a core dump shows where it happened.
constexpr std::array kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Runs at any point of the program, so it keeps to calls allowed in a signal handler: unlink,
// sigaction and raise.
extern "C" void remove_pending_and_end(int signal_number, siginfo_t* info, void*) {
  for (int i = 0; i < kPendingSlots; ++i)
    if (g_pending_used[i].load()) ::unlink(g_pending_paths[i]);
  // The default action has to be back before the signal comes again, or this handler would be
  // entered over and over.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  // A positive si_code marks a signal the kernel raised for a fault, and returning runs the faulty
  // instruction again. One sent by kill() or abort() would not repeat by itself, so it is raised
  // here; it stays blocked until the handler returns and then ends the program.
  const bool fault =
      std::find(kFaultSignals.begin(), kFaultSignals.end(), signal_number) != kFaultSignals.end();
  if (!fault || info == nullptr || info->si_code <= 0) ::raise(signal_number);  // sent, not a fault
}

bool has_default_action(int signal_number) {
  // With a null new action, sigaction only reports the current one. The flag is tested first
  // because sa_handler means nothing when SA_SIGINFO is set: the two handler fields may share
  // storage.
  struct sigaction current = {};
  return ::sigaction(signal_number, nullptr, &current) == 0 &&
         (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

// Only where a signal has its default action: one ignored (under nohup) or
// handled by someone else (a sanitizer) stays so.
void watch_signals() {
  // Handlers belong to the whole process, so the first PendingFile installs them for all later
  // ones.
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction cleanup = {};
  cleanup.sa_sigaction = remove_pending_and_end;
  // Without SA_SIGINFO the handler would not be given the siginfo_t it inspects.
  cleanup.sa_flags = SA_SIGINFO;
  sigemptyset(&cleanup.sa_mask);
  for (int s : kAsynchronousEndSignals)
    if (has_default_action(s)) ::sigaction(s, &cleanup, nullptr);
  for (int s : kFaultSignals)
    if (has_default_action(s)) ::sigaction(s, &cleanup, nullptr);
  // A file-size limit or a reader that went away makes the write fail instead
  // of ending the program, so the error is reported and the file removed.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // With these ignored, the write returns EFBIG or EPIPE and the failure reaches check_written()
  // or commit().
  for (int s : {SIGXFSZ, SIGPIPE})
    if (has_default_action(s)) ::sigaction(s, &ignore, nullptr);
}

// Hands `frames` interleaved frames to `visit(from, to, frames)` in pieces
// small enough to stay in the cache between converting and measuring them.
template <typename From, typename To, typename Visit>
void for_each_piece(const From* from, To* to, std::int64_t frames, int channels, Visit visit) {
  // For 5000 frames the visits get 2048, 2048 and 904 frames; for none there is no visit. A full
  // stereo piece of doubles is 2048 * 2 * 8 bytes, 32 KiB.
  constexpr std::int64_t kPieceFrames = 2048;
  for (std::int64_t at = 0; at < frames; at += kPieceFrames) {
    // Frames become samples here: the pointers move by samples, while the count given to visit
    // stays in frames.
    const std::int64_t offset = at * channels;
    visit(from + offset, to + offset, std::min(kPieceFrames, frames - at));
  }
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for bytes outside ASCII,
  // hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One row of either table below. The name is matched in lower case against an extension or option,
// and the description goes into messages.
struct Name {
  const char* name;
  int format;
  const char* description;
  bool streams = false;  // written front to back, without going back to the header
};
// Several names may share a format; container_of returns the first such row. A container without
// the streams mark is written only where the output can seek.
constexpr std::array kContainers{
    Name{"wav", SF_FORMAT_WAV, "WAV"},       Name{"flac", SF_FORMAT_FLAC, "FLAC", true},
    Name{"aiff", SF_FORMAT_AIFF, "AIFF"},    Name{"aif", SF_FORMAT_AIFF, "AIFF"},
    Name{"ogg", SF_FORMAT_OGG, "Ogg", true}, Name{"caf", SF_FORMAT_CAF, "CAF"},
    Name{"w64", SF_FORMAT_W64, "Wave64"},
};
constexpr std::array kSampleFormats{
    Name{"pcm16", SF_FORMAT_PCM_16, "16-bit PCM"},
    Name{"pcm24", SF_FORMAT_PCM_24, "24-bit PCM"},
    Name{"pcm32", SF_FORMAT_PCM_32, "32-bit PCM"},
    Name{"float", SF_FORMAT_FLOAT, "32-bit float"},
    Name{"double", SF_FORMAT_DOUBLE, "64-bit float"},
    Name{"vorbis", SF_FORMAT_VORBIS, "Vorbis"},
    Name{"pcm8", SF_FORMAT_PCM_S8, "8-bit PCM"},
    Name{"u8", SF_FORMAT_PCM_U8, "8-bit unsigned PCM"},
};

// Compares the container bits alone, so sample format and byte order do not matter. Null means the
// container is not in the table, and callers have to allow for that.
const Name* container_of(int format) {
  for (const Name& n : kContainers)
    if ((format & SF_FORMAT_TYPEMASK) == n.format) return &n;
  return nullptr;
}

// Tells where samples beyond full scale are counted as clipped; float formats can hold such
// values, and Vorbis is not counted either.
bool integer_samples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return true;
    default:
      return false;
  }
}

// A device, FIFO or socket: written as a stream, never replaced.
bool is_stream(const fs::file_status& status) {
  // A name that does not exist yet gives false and so takes the path through a temporary file.
  return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

const char* stream_kind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "a device";
  }
}

// Returns a connected descriptor, or -1 with the reason in errno, just as open() does, so that
// open_stream can treat both alike.
int connect_socket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, since the path needs a terminating zero; the zeroed address supplies
  // it after the memcpy.
  if (path.native().size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close() may overwrite errno, so the reason connect() failed is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Written out by hand for the error messages; a new row in kContainers does not appear here by
// itself.
std::string container_names() { return "wav, flac, aiff, ogg, caf, w64"; }
std::string sample_format_names() { return "pcm16, pcm24, pcm32, float, double, vorbis, pcm8"; }

// Asks only whether container and sample format go together, at an ordinary rate. The AudioWriter
// constructor checks again with the real rate and channel count.
bool valid(int format, int channels) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = channels;
  info.format = format;
  return sf_format_check(&info) != 0;
}
}  // namespace

// ---- PendingFile ----

std::span<const int> asynchronous_end_signals() { return kAsynchronousEndSignals; }

// Returns the first name that is not a link, even if nothing exists there, so a dangling link
// leads to the file to be created. After 40 links it gives up, which also ends a loop.
fs::path follow_symlinks(const fs::path& path) {
  fs::path name = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(name, ec))) return name;
    const fs::path link = fs::read_symlink(name, ec);
    if (ec) fail(kExitFile, "cannot follow the link " + name.string() + ": " + ec.message());
    // A relative link counts from the folder that holds it: /a/b/link pointing to ../c becomes
    // /a/b/../c.
    name = link.is_absolute() ? link : name.parent_path() / link;
  }
  fail(kExitFile, "cannot follow the link " + path.string() + ": too many links (a loop?)");
}

PendingFile::PendingFile(const fs::path& destination, bool needs_seeking)
    : destination_(destination) {
  // The system follows the links to a stream, also those in /proc/self/fd.
  std::error_code ec;
  const fs::file_status status = fs::status(destination, ec);
  watch_signals();
  if (is_stream(status)) {
    open_stream(status.type(), needs_seeking);
    return;
  }
  // The final rename would replace a link itself, so the temporary file is made beside what the
  // link points to and the link survives.
  target_ = follow_symlinks(destination);
  if (fs::is_directory(status))
    fail(kExitFile, "cannot write " + destination.string() + ": it is a folder");
  // A bare name such as out.wav has an empty parent, which stands for the current folder. Keeping
  // the temporary file in the target's folder keeps both on one file system, as rename() requires.
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  if (!fs::is_directory(folder, ec))
    fail(kExitFile, "cannot write " + destination.string() + ": the folder " + folder.string() +
                        " does not exist (create it first)");
  std::string name = ".";
  name.append(target_.filename().string()).append(".part-XXXXXX");
  std::string pattern = (folder / name).string();
  // mkstemp replaces the six X in place, so the pattern holds the real name only after this call.
  // It creates the file readable by its owner alone, which is why the mode is widened afterwards.
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) fail(kExitFile, "cannot write in " + folder.string() + ": " + std::strerror(errno));
  ::fchmod(fd_, 0644);
  temporary_ = pattern;
  // If all slots are taken, slot_ stays -1: the file is still removed by the destructor, just not
  // by the signal handler.
  for (int i = 0; i < kPendingSlots && slot_ < 0; ++i) {
    if (g_pending_used[i].load()) continue;
    std::snprintf(g_pending_paths[i], sizeof g_pending_paths[i], "%s", pattern.c_str());
    // Set last, so that a signal arriving during the copy does not make the handler unlink a
    // half-written path.
    g_pending_used[i].store(true);
    slot_ = i;
  }
}

void PendingFile::open_stream(fs::file_type type, bool needs_seeking) {
  const std::string kind = stream_kind(type);
  const auto refuse = [&] {
    fail(kExitUsage, "cannot write " + destination_.string() + ": it is " + kind +
                         " that cannot seek, and this format goes back to finish its header; "
                         "write FLAC or Ogg there (--format flac) or a regular file");
  };
  // Pipes and sockets can never seek, so their case is settled by type alone; a device has to be
  // opened and asked.
  const bool pipe = type == fs::file_type::fifo || type == fs::file_type::socket;
  if (pipe && needs_seeking) refuse();  // before opening: a pipe's reader would see an end
  // Neither created nor truncated: the name stays what it is.
  fd_ = type == fs::file_type::socket
            ? connect_socket(destination_)
            : ::open(destination_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0)
    fail(kExitFile,
         "cannot write " + destination_.string() + " (" + kind + "): " + std::strerror(errno));
  // The type was looked up by name before the opening, and the name may have changed since. Asking
  // the descriptor itself keeps a regular file from being overwritten in place.
  struct stat opened = {};
  if (::fstat(fd_, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) {
    ::close(std::exchange(fd_, -1));
    fail(kExitFile, "cannot write " + destination_.string() + ": it changed while it was opened");
  }
  // Moving by zero from the current position changes nothing, but fails where seeking is
  // impossible.
  if (needs_seeking && ::lseek(fd_, 0, SEEK_CUR) < 0) {
    ::close(std::exchange(fd_, -1));
    refuse();
  }
}

// Without a commit the temporary file goes and an earlier file under the target's name is left as
// it was. The slot is freed last, so a signal before the removal still finds the path.
PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
  release_slot();
}

void PendingFile::release_slot() {
  if (slot_ >= 0) g_pending_used[slot_].store(false);
  // With the slot forgotten, the destructor's call after commit() does nothing.
  slot_ = -1;
}

// The order matters: close() can still report a failed write, so it comes before the rename, and
// the slot is freed only once the temporary name is gone. For a stream there is only the close.
// After a failure committed_ stays false.
void PendingFile::commit() {
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
    fail(kExitFile, "writing " + destination_.string() + " failed: " + std::strerror(errno));
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) fail(kExitFile, "cannot write " + destination_.string() + ": " + ec.message());
  }
  committed_ = true;
  release_slot();
}

// stat() follows links, so a link and its target count as one file. In the comparison by name, a
// path that cannot be resolved counts as different.
bool same_file(const fs::path& first, const fs::path& second) {
  // By device and inode, which also tells two names of one device or FIFO.
  struct stat x = {};
  struct stat y = {};
  if (::stat(first.c_str(), &x) == 0 && ::stat(second.c_str(), &y) == 0)
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  // Not both there yet: the same place once resolved.
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(follow_symlinks(first), ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(follow_symlinks(second), ec);
  return !ec && a == b;
}

// ---- Formats ----

std::string describe_format(int format) {
  // Gives, for example, "WAV, 16-bit PCM", or "audio, samples" when neither part is known.
  // choose_output_format cuts this text at the comma, so its layout must stay.
  const Name* type = container_of(format);
  const std::string container = type ? type->description : "audio";
  std::string samples = "samples";
  for (const Name& n : kSampleFormats)
    if ((format & SF_FORMAT_SUBMASK) == n.format) samples = n.description;
  return container + ", " + samples;
}

// The container comes from --format, else from the extension, else for a stream from the input.
// The sample format is the one asked for, else the input's, else the first fallback that fits;
// only that last case fills in note.
int choose_output_format(const fs::path& output, const std::optional<std::string>& container,
                         const std::optional<std::string>& sample_format, int input_format,
                         std::string& note) {
  int type = 0;
  // An extension like ".WAV" loses its dot and becomes "wav"; without an extension the text is
  // empty and matches no row.
  const std::string wanted =
      container ? lower(*container)
                : lower(output.extension().string().substr(output.extension().empty() ? 0 : 1));
  for (const Name& n : kContainers)
    if (wanted == n.name) type = n.format;
  // "/dev/null" and other streams have no extension: the input's container, or WAV.
  std::error_code ec;
  // Only without --format: a misspelt option has to end in the error below, even when writing to a
  // stream.
  if (type == 0 && !container && is_stream(fs::status(output, ec))) {
    const Name* same = container_of(input_format);
    type = same ? same->format : SF_FORMAT_WAV;
  }
  if (type == 0) {
    if (container)
      fail(kExitUsage, "unknown --format '" + *container + "'; use one of " + container_names());
    fail(kExitUsage, "cannot tell the format of " + output.string() +
                         " from its extension; name it .wav, .flac, .aiff or .ogg, or pass "
                         "--format (" +
                         container_names() + ")");
  }
  if (sample_format) {
    int sub = 0;
    for (const Name& n : kSampleFormats)
      if (lower(*sample_format) == n.name) sub = n.format;
    if (sub == 0)
      fail(kExitUsage,
           "unknown --sample-format '" + *sample_format + "'; use one of " + sample_format_names());
    // For float samples in FLAC the message reads "FLAC files cannot hold 32-bit float samples". A
    // sample format alone has no container and is described as "audio, ...", so substr(7) drops
    // exactly "audio, ".
    if (!valid(type | sub, 1))
      fail(kExitUsage,
           describe_format(type | sub).substr(0, describe_format(type | sub).find(',')) +
               " files cannot hold " + describe_format(sub).substr(7) +
               " samples; choose another --sample-format");
    return type | sub;
  }
  // The mask drops the input's container and byte order: a 24-bit WAV written to .flac becomes
  // 24-bit FLAC.
  const int same = type | (input_format & SF_FORMAT_SUBMASK);
  if (valid(same, 1)) return same;
  // Tried in this order, the first that fits wins: float input going to FLAC, which has no float
  // samples, becomes 24-bit, and any PCM input going to Ogg becomes Vorbis.
  for (int sub : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS, SF_FORMAT_PCM_16}) {
    if (!valid(type | sub, 1)) continue;
    note = "the input's " +
           describe_format(input_format).substr(describe_format(input_format).find(", ") + 2) +
           " samples do not fit this container; writing " + describe_format(type | sub) +
           " (--sample-format chooses)";
    return type | sub;
  }
  fail(kExitUsage, "no sample format fits " + output.string());
}

// ---- Reading ----

AudioReader::AudioReader(const fs::path& path) : path_(path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) fail(kExitFile, "cannot read " + path.string() + ": no such file");
  if (fs::is_directory(path, ec))
    fail(kExitFile, "cannot read " + path.string() + ": it is a folder, not an audio file");
  if (::access(path.c_str(), R_OK) != 0)
    fail(kExitFile, "cannot read " + path.string() + ": " + std::strerror(errno));
  // A cut file's header still announces the whole length; libsndfile quietly
  // reads what is there, so the cut would pass as a shorter recording.
  if (fs::is_regular_file(path, ec)) {
    // Only a file shorter than announced is refused; extra bytes after the audio are accepted, and
    // a header that yields no end skips the check.
    const auto size = fs::file_size(path, ec);
    const auto end = ec ? std::nullopt : announced_data_end(path);
    if (end && *end > size)
      fail(kExitFile, path.string() + " is cut short: its header announces audio up to byte " +
                          std::to_string(*end) + ", but the file has " + std::to_string(size) +
                          " bytes");
  }
  // Must start zeroed: when reading, libsndfile expects format to be 0 unless the file is raw
  // audio.
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_)
    fail(kExitFile, "cannot read " + path.string() + " as audio (" + sf_strerror(nullptr) +
                        "); WAV, FLAC, AIFF, Ogg Vorbis and the other formats libsndfile "
                        "knows are supported");
  format_ = {info.samplerate, info.channels, info.frames, info.format};
  // read() divides by the channel count, so zero must not get past here.
  if (info.channels < 1 || info.samplerate < 1)
    fail(kExitFile, path.string() + " has no audio channels");
}

AudioReader::~AudioReader() {
  if (file_) sf_close(file_);
}

// Returns the frames read, 0 at the end, and measures only those; the rest of the span is not
// meaningful. The span should hold whole frames, and must not be empty before the end: a read of 0
// frames there is taken for a cut file.
template <typename Sample>
std::int64_t AudioReader::read(std::span<Sample> interleaved, SignalLevels& levels) {
  const auto frames = static_cast<sf_count_t>(interleaved.size()) / format_.channels;
  Sample* out = interleaved.data();
  if ((format_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    // The cheapest read: the samples as stored, converted and measured piece by piece.
    pcm16_.resize(interleaved.size());
    // Checked before anything is converted, so a failed read does not enter the levels.
    const std::int64_t n = checked(sf_readf_short(file_, pcm16_.data(), frames));
    const int channels = format_.channels;
    for_each_piece(pcm16_.data(), out, n, channels,
                   [&](const std::int16_t* from, Sample* to, std::int64_t piece) {
                     for (std::int64_t k = 0; k < piece * channels; ++k)
                       to[k] = from_pcm16<Sample>(from[k]);
                     levels.add(to, piece);
                   });
    return n;
  }
  std::int64_t n = 0;
  if constexpr (std::is_same_v<Sample, double>)
    n = checked(sf_readf_double(file_, out, frames));
  else
    n = checked(sf_readf_float(file_, out, frames));
  levels.add(out, n);
  return n;
}
// The template's body is in this source file, so the two sample types other files use are
// instantiated here.
template std::int64_t AudioReader::read(std::span<double>, SignalLevels&);
template std::int64_t AudioReader::read(std::span<float>, SignalLevels&);

std::int64_t AudioReader::checked(sf_count_t frames) {
  // A decoder that loses its way returns what it has, or nothing, as if the
  // file had ended; only sf_error tells.
  if (sf_error(file_) != SF_ERR_NO_ERROR)
    fail(kExitFile, "reading " + path_.string() + " failed after " +
                        std::to_string(frames_read_ + std::max<sf_count_t>(frames, 0)) +
                        " frames: " + sf_strerror(file_) + " (the file is damaged or cut short)");
  if (frames < 0) fail(kExitFile, "reading " + path_.string() + " failed");
  frames_read_ += frames;
  // MPEG streams announce an estimate; every other format an exact length.
  const bool length_known = format_.frames > 0 && format_.frames < SF_COUNT_MAX &&
                            (format_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
  // A short read alone is no error; the next one, returning 0, decides. If 1000 frames are
  // announced and the reads give 600 and then 0, this reports an end after 600.
  if (frames == 0 && length_known && frames_read_ < format_.frames)
    fail(kExitFile, path_.string() + " ends after " + std::to_string(frames_read_) + " of the " +
                        std::to_string(format_.frames) +
                        " frames its header announces (the file is cut short)");
  return frames;
}

// ---- Writing ----

AudioWriter::AudioWriter(const fs::path& path, int format, int rate, int channels)
    : pending_(path, !(container_of(format) && container_of(format)->streams)),
      channels_(channels),
      pcm16_(writes_pcm16_like_to_pcm16(format)),
      integer_(integer_samples(format)) {
  // FLAC, for instance, stops at eight channels, which the one-channel test in
  // choose_output_format cannot notice.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  if (!sf_format_check(&info))
    fail(kExitUsage, describe_format(format) + " cannot hold " + std::to_string(channels) +
                         " channels at " + std::to_string(rate) + " Hz");
  // SF_FALSE leaves the descriptor with pending_, so that sf_close does not close it and
  // PendingFile::commit() can check the close itself.
  file_ = sf_open_fd(pending_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (!file_) fail(kExitFile, "cannot write " + path.string() + ": " + sf_strerror(nullptr));
  // Out-of-range samples clip at full scale instead of wrapping around.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (file_) sf_close(file_);
}

// Takes whole frames, interleaved. Levels describe the samples as given, before any clipping in
// the conversion.
template <typename Sample>
void AudioWriter::write(std::span<const Sample> interleaved, SignalLevels& levels) {
  const auto frames = static_cast<sf_count_t>(interleaved.size()) / channels_;
  const Sample* in = interleaved.data();
  if (pcm16_) {
    // Measured and converted piece by piece, then written as stored.
    pcm16_out_.resize(interleaved.size());
    std::int16_t* out = pcm16_out_.data();
    for_each_piece(in, out, frames, channels_,
                   [&](const Sample* from, std::int16_t* to, std::int64_t piece) {
                     levels.add(from, piece);
                     // Counted before the conversion, since a clipped sample afterwards looks like
                     // one that was exactly at full scale.
                     clipped_ += count_beyond_full_scale(from, piece * channels_);
                     to_pcm16(from, to, piece * channels_);
                   });
    check_written(frames, sf_writef_short(file_, out, frames));
    return;
  }
  levels.add(in, frames);
  if (integer_) clipped_ += count_beyond_full_scale(in, frames * channels_);
  if constexpr (std::is_same_v<Sample, double>)
    check_written(frames, sf_writef_double(file_, in, frames));
  else
    check_written(frames, sf_writef_float(file_, in, frames));
}
template void AudioWriter::write(std::span<const double>, SignalLevels&);
template void AudioWriter::write(std::span<const float>, SignalLevels&);

void AudioWriter::check_written(sf_count_t frames, sf_count_t written) {
  // A short count means failure, such as a full disk or a reader that has gone.
  if (written != frames)
    fail(kExitFile,
         "writing " + pending_.destination().string() + " failed: " + sf_strerror(file_));
  // Every million frames the disk gets what is written so far, so that the
  // sync in commit() waits only for the last of it.
  written_frames_ += frames;
  // 1 << 20 is 1048576 frames, about 24 seconds at 44.1 kHz; with blocks of 4096 frames the flush
  // comes at every 256th write.
  constexpr std::int64_t kFlushFrames = 1 << 20;
  if (written_frames_ - flushed_frames_ >= kFlushFrames) {
    start_writeback(pending_.fd(), 0, 0);
    flushed_frames_ = written_frames_;
  }
}

// To be called once, after the last write. sf_close comes before the rename because it may still
// complete the header.
void AudioWriter::commit() {
  sf_write_sync(file_);
  // The handle is gone after this, so the error is looked up by number, and the null file_ keeps
  // the destructor from closing it again.
  const int error = sf_close(std::exchange(file_, nullptr));
  if (error != 0)
    fail(kExitFile,
         "writing " + pending_.destination().string() + " failed: " + sf_error_number(error));
  pending_.commit();
}

}  // namespace ovrin_host
