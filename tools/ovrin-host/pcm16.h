// 16-bit PCM samples to and from floating point, exactly as libsndfile converts
// them, so that reading and writing shorts ourselves (its cheapest path) gives
// the same files as its sf_readf_double/float and sf_writef_double/float.
//
// Reading divides by 32768 in every container. Writing to WAV, AIFF, Wave64 and
// CAF with clipping on goes through a 32-bit integer: x · 2^31 rounded to
// nearest (ties to even), clipped to the int32 range (NaN to the bottom), then
// shifted right by 16, i.e. rounded down to 16 bits. FLAC writing rounds
// differently and keeps libsndfile's own conversion.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace ovrin_host {

template <typename Sample>
inline Sample from_pcm16(std::int16_t x) {
  return static_cast<Sample>(x) * static_cast<Sample>(1.0 / 32768);
}

// lrint under the default rounding mode, without the library call that the
// errno rules of lrint cost per sample.
template <typename Sample>
inline long long round_to_nearest(Sample x) {
#if defined(__x86_64__) || defined(_M_X64)
  if constexpr (sizeof(Sample) == sizeof(double))
    return _mm_cvtsd_si64(_mm_set_sd(x));
  else
    return _mm_cvtss_si64(_mm_set_ss(x));
#else
  return std::llrint(x);
#endif
}

template <typename Sample>
inline std::int16_t to_pcm16(Sample x) {
  const Sample t = x * static_cast<Sample>(2147483648.0);
  if (t >= static_cast<Sample>(2147483647.0)) return 32767;
  if (!(t > static_cast<Sample>(-2147483648.0))) return -32768;  // also NaN
  return static_cast<std::int16_t>(round_to_nearest(t) >> 16);
}

// True for the output formats whose 16-bit writing to_pcm16 reproduces.
inline bool writes_pcm16_like_to_pcm16(int format) {
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) return false;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
      return true;
    default:
      return false;
  }
}

}  // namespace ovrin_host
