// measure: the figures an engineer reads off a compressor. "curve" plays
// steady tones stepped in level through the plug-in and reads the level that
// comes out; "reduction" compares a rendered file with its source over time.
// Both draw a picture and write the numbers as CSV beside it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <thread>

#include <unistd.h>

#include "audio_file.h"
#include "cli.h"
#include "commands.h"
#include "levels.h"
#include "plot.h"
#include "session.h"

namespace ovrin_host {
namespace fs = std::filesystem;
using Ovrin::hosting::PluginInstance;

namespace {
constexpr char kMeasureHelp[] =
    "usage: ovrin-host measure curve [options]\n"
    "       ovrin-host measure reduction [options] INPUT RENDERED\n"
    "\n"
    "curve      the static curve: steady sine tones stepped from -60 to 0 dBFS, each held\n"
    "           until the plug-in settles; output level and gain reduction per input level\n"
    "reduction  the gain reduction over time of RENDERED, made from INPUT by 'render'\n"
    "\n"
    "Each writes a picture (.png or .svg) and a CSV file of the same name beside it.\n"
    "'ovrin-host measure curve --help' and 'ovrin-host measure reduction --help' list the\n"
    "options.\n";

// Replaces the extension and keeps the folder: "out/curve.svg" gives "out/curve.csv". A file
// already there under that name is the one written.
fs::path csv_beside(const fs::path& picture) {
  fs::path csv = picture;
  return csv.replace_extension(".csv");
}

// A grid step that gives at most about ten lines over `span`.
std::string tick_text_ms(double ms) {
  char text[32];
  // %g drops trailing zeros, so 10 reads "10 ms" and 0.5 reads "0.5 ms".
  std::snprintf(text, sizeof text, "%g ms", ms);
  return text;
}

// Returns the first step that cuts `span` into ten parts or fewer, so the list must stay in
// ascending order. A span of 60 gives 6 (60 / 6 = 10), a span of 63 gives 10. Beyond 6000 no
// listed step is enough and a tenth of the span is used.
double nice_step(double span) {
  for (double step : {0.5, 1.0, 2.0, 3.0, 6.0, 10.0, 12.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0})
    if (span / step <= 10) return step;
  return span / 10;
}

// Both commands call this before they load a plug-in or open audio, so a wrong picture name is
// reported before the long work starts.
fs::path picture_option(const ParsedArgs& args, const fs::path& fallback) {
  const fs::path picture = args.get("output").value_or(fallback.string());
  if (!is_picture_path(picture))
    fail(kExitUsage, "--output " + picture.string() + ": name the picture .png or .svg");
  return picture;
}

// ---- curve ----

int run_curve(const std::vector<std::string>& arguments) {
  CommandSpec spec;
  spec.name = "measure curve";
  spec.synopsis = "[options]";
  spec.summary =
      "Plays a sine tone through the plug-in at input levels stepped from --from to --to\n"
      "dBFS (peak), holds each level for --hold seconds and measures the output's level over\n"
      "the last quarter of the hold. Draws output against input level (the static curve) and\n"
      "the gain reduction against input level, and writes both as CSV.";
  spec.options = plugin_options();
  // The help lists options in the order they are added: plug-in, settings, then this command's
  // own.
  for (auto& o : settings_options()) spec.options.push_back(o);
  const std::vector<OptionSpec> own = {
      {"output", "FILE", "the picture, .png or .svg (default static-curve.png); CSV beside it"},
      {"from", "DB", "lowest input level in dBFS (default -60)"},
      {"to", "DB", "highest input level in dBFS (default 0)"},
      {"step", "DB", "level step in dB (default 1)"},
      {"hold", "S", "seconds each level is held (default 1)"},
      {"frequency", "HZ", "tone frequency (default 1000)"},
      {"rate", "HZ", "sample rate (default 48000)"},
  };
  spec.options.insert(spec.options.end(), own.begin(), own.end());
  spec.epilogue =
      std::string(kPluginDefault) +
      "\nThe plug-in processes offline: our compressor finishes its gain-curve table before\n"
      "the first tone, and --settle is not needed for it.\n"
      "\nExample:\n  ovrin-host measure curve --preset \"Serial Compression\" "
      "--set Threshold=-20 --output curve.svg\n";
  const auto args = parse_command(spec, arguments);
  if (!args) return kExitOk;

  const double from = args->get_number("from").value_or(-60);
  const double to = args->get_number("to").value_or(0);
  const double step = args->get_number("step").value_or(1);
  const double hold = args->get_number("hold").value_or(1);
  const double frequency = args->get_number("frequency").value_or(1000);
  const auto rate = static_cast<int>(args->get_integer("rate", 8000, 768000).value_or(48000));
  // A peak level of 20 dBFS is an amplitude of 10, the loudest tone this command plays.
  if (!(from < to) || to > 20 || from < -200)
    fail(kExitUsage, "--from must lie below --to, within -200 to 20 dBFS");
  // The limit bounds the run: at most 10001 levels, each held for the full --hold.
  if (!(step > 0) || (to - from) / step > 10000)
    fail(kExitUsage, "--step must be above 0 (and not tiny)");
  if (!(hold >= 0.05 && hold <= 60)) fail(kExitUsage, "--hold is from 0.05 to 60 seconds");
  // A tone at or above half the sample rate would fold back to a lower frequency.
  if (!(frequency > 0 && frequency < rate / 2.0))
    fail(kExitUsage, "--frequency must lie between 0 and half the sample rate");
  const fs::path picture = picture_option(*args, "static-curve.png");

  Session session(locate_plugin(args->get("plugin")), args->get("class"));
  auto plugin = session.instantiate();
  // Settings are read before start(), so a wrong title or value is reported without running the
  // plug-in; they are applied once it runs.
  const Settings settings = read_settings(*args, *plugin);
  Ovrin::hosting::ProcessConfig config;
  config.sample_rate = rate;
  config.max_block = 1024;
  // 64-bit samples are preferred; a plug-in that does not take them gets the tone rounded to
  // float.
  config.sample_size = plugin->can_process(vst3::kSample64) ? vst3::kSample64 : vst3::kSample32;
  config.process_mode = vst3::kOffline;
  try {
    plugin->start(config);
  } catch (const std::exception& e) {
    fail(kExitPlugin, std::string("the plug-in refused to run: ") + e.what());
  }
  apply_settings(*plugin, settings);

  const auto hold_frames = static_cast<std::int64_t>(hold * rate);
  // With the defaults a level lasts 48000 frames and the last 12000 are measured. The shortest
  // hold, 0.05 s at 8000 Hz, has 400 frames and leaves 100.
  const std::int64_t measured = std::max<std::int64_t>(1, hold_frames / 4);
  std::vector<double> in64(1024), out64(1024);
  std::vector<float> in32(1024), out32(1024);
  // The phase lives outside both loops, so the tone runs on across blocks and levels and only its
  // amplitude steps. A restart at each level would add a jump that the plug-in might react to.
  double phase = 0;
  const double increment = 2 * std::numbers::pi * frequency / rate;
  std::vector<std::vector<double>> rows;
  Series curve{"output level", {}, {}, 0.1, 0.35, 0.75},
      identity{"no change", {}, {}, 0.6, 0.6, 0.6, true};
  Series reduction{"gain reduction", {}, {}, 0.8, 0.2, 0.1};
  // The small addition catches quotients that fall just short of a whole number: 0.3 / 0.1 is
  // 2.9999999999999996 in doubles and would lose its last level.
  const auto steps = static_cast<int>(std::floor((to - from) / step + 1e-9));
  // Both ends are included, so the defaults give 61 levels. When the step does not divide the
  // range, the last level lies below --to: from -60 to 0 in steps of 7 it is -4.
  for (int k = 0; k <= steps; ++k) {
    // Computed from `k` and not by repeated addition, so rounding errors do not pile up.
    const double level = from + k * step;
    // dB to peak amplitude: 0 gives 1.0, -20 gives 0.1.
    const double amplitude = std::pow(10.0, level / 20);
    // New for each level, so that no reading carries over from the one before.
    Levels in_levels, out_levels;
    for (std::int64_t done = 0; done < hold_frames;) {
      // The last block of a level may be shorter: 48000 frames are 46 blocks of 1024 and one of
      // 896.
      const auto n = static_cast<vst3::int32>(std::min<std::int64_t>(1024, hold_frames - done));
      for (vst3::int32 i = 0; i < n; ++i) {
        in64[static_cast<std::size_t>(i)] = amplitude * std::sin(phase);
        in32[static_cast<std::size_t>(i)] = static_cast<float>(in64[static_cast<std::size_t>(i)]);
        // Wrapping keeps the phase small, since sin() of an ever larger argument would lose
        // precision over a long run.
        phase = std::fmod(phase + increment, 2 * std::numbers::pi);
      }
      vst3::tresult r;
      // The arrays hold one pointer, so the tone goes in and comes back as a single channel.
      if (config.sample_size == vst3::kSample64) {
        const double* ins[] = {in64.data()};
        double* outs[] = {out64.data()};
        r = plugin->process(ins, outs, n);
      } else {
        const float* ins[] = {in32.data()};
        float* outs[] = {out32.data()};
        r = plugin->process(ins, outs, n);
        // Widened to double so that the measurement below is the same for both sample sizes.
        for (vst3::int32 i = 0; i < n; ++i)
          out64[static_cast<std::size_t>(i)] = out32[static_cast<std::size_t>(i)];
      }
      if (r != vst3::kResultOk) fail(kExitPlugin, "the plug-in failed to process a block");
      // The first three quarters of the hold let the plug-in settle and are not measured. The tone
      // is steady, so a plug-in that delays its output needs no alignment, provided the delay is
      // over by then.
      for (vst3::int32 i = 0; i < n; ++i)
        if (done + i >= hold_frames - measured) {
          in_levels.add(in64[static_cast<std::size_t>(i)]);
          out_levels.add(out64[static_cast<std::size_t>(i)]);
        }
      done += n;
    }
    // Levels of a sine as its peak: RMS times the square root of two.
    const double in_db = to_db(in_levels.rms() * std::numbers::sqrt2);
    const double out_db = to_db(out_levels.rms() * std::numbers::sqrt2);
    // The reduction is taken from the measured input, not the nominal level, so a window that ends
    // within a cycle affects both sides alike. It is positive when the output is quieter: -10 in
    // and -15 out give 5 dB.
    rows.push_back({level, in_db, out_db, in_db - out_db});
    curve.x.push_back(level);
    curve.y.push_back(out_db);
    reduction.x.push_back(level);
    reduction.y.push_back(in_db - out_db);
  }
  plugin->stop();
  // Two points are enough for the straight line where output equals input.
  identity.x = {from, to};
  identity.y = {from, to};

  // The starting values are the least the axes show: the whole input range, and 0 to 1 dB of
  // reduction, so a plug-in that changes nothing still gets an axis with some height.
  double out_min = from, out_max = to, gr_min = 0, gr_max = 1;
  for (const auto& row : rows) {
    // A non-finite level, as from a silent output, would stretch the axis without end, so it is
    // left out of the range; its row stays in the CSV.
    if (std::isfinite(row[2]))
      out_min = std::min(out_min, row[2]), out_max = std::max(out_max, row[2]);
    if (std::isfinite(row[3])) gr_min = std::min(gr_min, row[3]), gr_max = std::max(gr_max, row[3]);
  }
  Chart left;
  left.title = "Static curve";
  left.x_label = "input level (dBFS)";
  left.y_label = "output level (dBFS)";
  left.x_min = from, left.x_max = to, left.x_step = nice_step(to - from);
  left.y_step = nice_step(out_max - out_min);
  // The limits are rounded outwards to whole steps so that grid lines fall on them. Outputs from
  // -60 to 3.2 span 63.2, which gives a step of 10 and an axis from -60 to 10.
  left.y_min = std::floor(out_min / left.y_step) * left.y_step;
  left.y_max = std::ceil(out_max / left.y_step) * left.y_step;
  left.series = {identity, curve};
  Chart right;
  right.title = "Gain reduction";
  right.x_label = "input level (dBFS)";
  right.y_label = "gain reduction (dB)";
  // Same horizontal axis as the left chart, so a level is found at the same place in both.
  right.x_min = from, right.x_max = to, right.x_step = left.x_step;
  right.y_step = nice_step(gr_max - gr_min);
  right.y_min = std::floor(gr_min / right.y_step) * right.y_step;
  right.y_max = std::ceil(gr_max / right.y_step) * right.y_step;
  right.series = {reduction};
  write_picture(picture, {left, right});
  write_csv(csv_beside(picture),
            "input_level_dBFS,measured_input_dBFS,output_dBFS,gain_reduction_dB", rows);

  std::printf("%10s %12s %16s\n", "input dBFS", "output dBFS", "reduction dB");
  // The table shows about one row per 6 dB, and the last one: a step of 1 prints each sixth row, a
  // step of 10 each row. The lower bound of 1 matters for a step of 20, where 6 / 20 rounds to 0
  // and the remainder would divide by zero.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i % static_cast<std::size_t>(std::max(1.0, std::round(6 / step))) == 0 ||
        i + 1 == rows.size())
      std::printf("%10.1f %12.2f %16.2f\n", rows[i][0], rows[i][2], rows[i][3]);
  std::printf("wrote %s and %s\n", picture.string().c_str(), csv_beside(picture).string().c_str());
  return kExitOk;
}

// ---- reduction ----

int run_reduction(const std::vector<std::string>& arguments) {
  CommandSpec spec;
  spec.name = "measure reduction";
  spec.synopsis = "[options] INPUT RENDERED";
  spec.summary =
      "Compares RENDERED with the INPUT it was rendered from, window by window: the RMS\n"
      "level of both and their difference, the gain reduction (windows where the input is\n"
      "below -60 dBFS count as none). Draws the levels and the reduction over time.\n"
      "With --meter, the plug-in's own meter as 'render --meter' recorded it is drawn\n"
      "beside that estimate and the two are compared.";
  spec.options = {
      {"output", "FILE", "the picture, .png or .svg (default RENDERED-reduction.png); CSV beside"},
      {"window", "MS", "window length in milliseconds (default 10)"},
      {"meter", "FILE", "the plug-in's meter, from 'render --meter FILE'"},
  };
  // Exactly two, so both positions read below exist once parse_command has returned arguments.
  spec.min_positional = spec.max_positional = 2;
  spec.epilogue =
      "\nExample:\n  ovrin-host render in.wav out.wav --set Threshold=-20\n"
      "  ovrin-host measure reduction in.wav out.wav --output reduction.svg\n"
      "  ovrin-host render in.wav out.wav --plugin OvrinColoredCompressorStereo.vst3 \\\n"
      "    --meter meter.csv\n"
      "  ovrin-host measure reduction in.wav out.wav --meter meter.csv\n"
      "The meter holds each block's largest reduction, the estimate each window's RMS\n"
      "ratio: on steady material they agree; on transients the meter reads higher.\n";
  const auto args = parse_command(spec, arguments);
  if (!args) return kExitOk;
  const fs::path input = args->positional()[0], rendered = args->positional()[1];
  const double window_ms = args->get_number("window").value_or(10);
  if (!(window_ms >= 0.1 && window_ms <= 10000))
    fail(kExitUsage, "--window is from 0.1 to 10000 ms");
  // The default picture lands beside the rendered file: "mix/out.wav" gives
  // "mix/out-reduction.png".
  fs::path fallback = rendered;
  fallback.replace_filename(rendered.stem().string() + "-reduction.png");
  const fs::path picture = picture_option(*args, fallback);

  AudioReader a(input), b(rendered);
  const AudioFormat &fa = a.format(), &fb = b.format();
  // The files are compared frame by frame from their start, without alignment, so windows match in
  // time only when rate, channels and length are equal.
  if (fa.rate != fb.rate || fa.channels != fb.channels || fa.frames != fb.frames)
    fail(kExitUsage, input.string() + " and " + rendered.string() +
                         " differ in rate, channels or length; pass the input and the file "
                         "rendered from it");
  // 10 ms at 44100 Hz are 441 frames. The lower bound keeps a window at one frame when a short one
  // at a low rate rounds to 0.
  const auto window = std::max<std::int64_t>(1, std::llround(window_ms * fa.rate / 1000));
  SignalLevels in_levels(window, fa.channels), out_levels(window, fa.channels);
  const auto ch = static_cast<std::size_t>(fa.channels);
  std::vector<double> x(4096 * ch), y(4096 * ch);
  for (;;) {
    // The first file sets the pace: the second is asked for just the `n` frames read from it, so
    // both measurements cover the same stretch. The loop ends at the end of the file or when the
    // counts differ.
    const std::int64_t n = a.read(std::span<double>(x), in_levels);
    if (n <= 0 ||
        b.read(std::span<double>(y.data(), static_cast<std::size_t>(n) * ch), out_levels) != n)
      break;
  }
  // Both are finished after the last read and before reduction_points pairs their windows.
  in_levels.finish();
  out_levels.finish();
  const std::vector<ReductionPoint> points = reduction_points(in_levels, out_levels, fa.rate);

  std::vector<std::vector<double>> rows;
  Series in_series{"input", {}, {}, 0.55, 0.55, 0.55},
      out_series{"output", {}, {}, 0.1, 0.35, 0.75};
  Series gr{"gain reduction", {}, {}, 0.8, 0.2, 0.1};
  double gr_max = 1, gr_min = 0, loud_sum = 0;
  std::size_t loud = 0;
  for (const ReductionPoint& p : points) {
    rows.push_back({p.time, p.input_db, p.output_db, p.reduction_db});
    // The floor of -120 dB is for the drawn lines; the CSV rows above keep the levels as measured.
    in_series.x.push_back(p.time), in_series.y.push_back(std::max(p.input_db, -120.0));
    out_series.x.push_back(p.time), out_series.y.push_back(std::max(p.output_db, -120.0));
    gr.x.push_back(p.time), gr.y.push_back(p.reduction_db);
    gr_max = std::max(gr_max, p.reduction_db), gr_min = std::min(gr_min, p.reduction_db);
    // Quiet windows are drawn and written but stay out of the mean, since passages without signal
    // would pull it towards zero.
    if (p.input_db > kQuietDb) loud_sum += p.reduction_db, ++loud;
  }
  const double seconds = static_cast<double>(fa.frames) / fa.rate;
  Chart levels;
  levels.title = "Levels over time (" + tick_text_ms(window_ms) + " windows)";
  levels.x_label = "time (s)";
  levels.y_label = "RMS level (dBFS)";
  // The minimum of a millisecond gives an empty file an axis that is not zero wide.
  levels.x_max = std::max(seconds, 1e-3), levels.x_step = nice_step(levels.x_max);
  // A fixed range, unlike the fitted reduction axis below, so pictures of different files can be
  // laid side by side.
  levels.y_min = -60, levels.y_max = 0, levels.y_step = 6;
  levels.series = {in_series, out_series};
  Chart reduction;
  reduction.title = "Gain reduction over time";
  reduction.x_label = "time (s)";
  reduction.y_label = "gain reduction (dB)";
  reduction.x_max = levels.x_max, reduction.x_step = levels.x_step;
  reduction.y_step = nice_step(gr_max - gr_min);
  // With reductions from 0 to 7.3 dB the step is 1 and the axis runs from 0 to 8.
  reduction.y_min = std::floor(gr_min / reduction.y_step) * reduction.y_step;
  reduction.y_max = std::ceil(gr_max / reduction.y_step) * reduction.y_step;
  reduction.series = {gr};
  std::optional<Series> meter;
  if (const auto file = args->get("meter")) {
    meter = Series{"plug-in's meter", {}, {}, 0.1, 0.5, 0.2, true};
    // Column 0 is the time and column 1 the meter's reading in dB.
    for (const auto& row : read_csv(*file, 2)) {
      meter->x.push_back(row[0]);
      meter->y.push_back(row[1]);
      // The meter can read higher than the estimate, so its values may raise the top of the axis.
      // The grid step stays as chosen: a reading of 9.4 with a step of 1 moves the top to 10.
      reduction.y_max =
          std::max(reduction.y_max, std::ceil(row[1] / reduction.y_step) * reduction.y_step);
    }
    // A copy goes into the chart; `meter` itself is needed for the comparison after the files are
    // written.
    reduction.series.push_back(*meter);
  }
  write_picture(picture, {levels, reduction}, 720, 420);
  write_csv(csv_beside(picture), "time_s,input_dBFS,output_dBFS,gain_reduction_dB", rows);

  // `loud` is 0 when no window exceeds the threshold, and the mean then prints as 0 instead of
  // dividing by zero.
  std::printf("largest gain reduction %.2f dB, mean %.2f dB over the windows above %.0f dBFS\n",
              largest_reduction(points), loud ? loud_sum / static_cast<double>(loud) : 0.0,
              kQuietDb);
  if (meter && !meter->x.empty()) {
    // The meter at each loud window's centre (the block holding it) against
    // the estimate there.
    double meter_most = 0, difference = 0;
    std::size_t compared = 0;
    // Taken over the whole meter file, quiet passages included, while the average below is limited
    // to loud windows.
    for (const double shown : meter->y) meter_most = std::max(meter_most, shown);
    for (const ReductionPoint& p : points) {
      if (p.input_db <= kQuietDb) continue;
      // Finds the first meter row at or after the window's time, by binary search, which needs the
      // rows in ascending order of time. Windows later than the last row have no reading and are
      // not counted.
      const auto at = std::lower_bound(meter->x.begin(), meter->x.end(), p.time);
      if (at == meter->x.end()) continue;
      // The sign is kept, so readings above and below the estimate cancel out in the average; a
      // positive result means that the meter reads higher.
      difference += meter->y[static_cast<std::size_t>(at - meter->x.begin())] - p.reduction_db;
      ++compared;
    }
    std::printf(
        "largest on the plug-in's meter %.2f dB; the meter reads %.2f dB above the "
        "estimate on average over %zu windows\n",
        meter_most, compared ? difference / static_cast<double>(compared) : 0.0, compared);
  }
  std::printf("wrote %s and %s\n", picture.string().c_str(), csv_beside(picture).string().c_str());
  return kExitOk;
}
}  // namespace

// Picks the measurement from the first word and passes on the rest, so each one parses its own
// options and prints its own --help.
int run_measure(const std::vector<std::string>& args) {
  if (args.empty()) {
    // Without arguments the help is an error message, on stderr with the usage code; when asked
    // for, it goes to stdout and counts as success.
    std::fputs(kMeasureHelp, stderr);
    return kExitUsage;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "curve") return run_curve(rest);
  if (args[0] == "reduction") return run_reduction(rest);
  if (args[0] == "-h" || args[0] == "--help") {
    std::fputs(kMeasureHelp, stdout);
    return kExitOk;
  }
  // fail() does not return, so no value is needed after it.
  fail(kExitUsage, "measure what? '" + args[0] +
                       "' is neither 'curve' nor 'reduction' (see "
                       "'ovrin-host measure --help')");
}

}  // namespace ovrin_host
