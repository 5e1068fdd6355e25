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

// to_pcm16 of `count` samples. On x86-64 four at a time: clamping first gives
// the same result, since the largest value below 2^31 (2^31 - 1, or for
// floats 2^31 - 128) still shifts to 32767, and the maximum with the bottom
// of the range turns NaN into the bottom, as the conversion of NaN does.
template <typename Sample>
inline void to_pcm16(const Sample* from, std::int16_t* to, std::int64_t count) {
  std::int64_t k = 0;
#if defined(__x86_64__) || defined(_M_X64)
  for (; k + 4 <= count; k += 4) {
    __m128i whole;
    if constexpr (sizeof(Sample) == sizeof(double)) {
      const __m128d scale = _mm_set1_pd(2147483648.0), bottom = _mm_set1_pd(-2147483648.0);
      const __m128d top = _mm_set1_pd(2147483647.0);
      const __m128d a = _mm_loadu_pd(from + k), b = _mm_loadu_pd(from + k + 2);
      const __m128i low =
          _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(a, scale), bottom), top));
      const __m128i high =
          _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(b, scale), bottom), top));
      whole = _mm_unpacklo_epi64(low, high);
    } else {
      const __m128 scale = _mm_set1_ps(2147483648.0f), bottom = _mm_set1_ps(-2147483648.0f);
      const __m128 top = _mm_set1_ps(2147483520.0f);
      whole = _mm_cvtps_epi32(
          _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(from + k), scale), bottom), top));
    }
    const __m128i shifted = _mm_srai_epi32(whole, 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + k), _mm_packs_epi32(shifted, shifted));
  }
#endif
  for (; k < count; ++k) to[k] = to_pcm16(from[k]);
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
