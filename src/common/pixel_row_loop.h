#pragma once

// Marks a function that runs a simple loop over a row of pixels. GCC at -O2 leaves such loops
// scalar or narrow; built for AVX2 as well, with the full cost model, they become a few vector
// operations per eight pixels, and the processor's own build is picked when the program loads. Not
// under ThreadSanitizer: the clones' resolver runs while the program is being loaded, before the
// sanitizer is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PIXEL_ROW_LOOP __attribute__((target_clones("avx2", "default"), optimize("vect-cost-model=dynamic")))
#else
#define PIXEL_ROW_LOOP
#endif
