// Sample loops that the compiler vectorises, built twice where the platform
// can pick one at load time: for AVX2 (four doubles per operation) and for
// the baseline (two). Both do the same products and sums in the same order,
// without fused multiply-adds, so they give the same bits; only the width
// differs. Where no load-time choice exists (Windows modules) and in the
// sanitizer builds, whose run-time libraries need not follow it, the baseline
// alone is built.
//
// The attribute goes on a non-virtual function: a virtual one cannot be
// chosen at load time.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&                        \
    !defined(OVRIN_REALTIME_SANITIZER)
#define OVRIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OVRIN_VECTOR_CLONES
#endif
