#pragma once
// The process-wide pseudo-random generator: a 32-bit linear congruential sequence from a seed
// that callers (and tests) may set, so that a run repeats exactly under one seed. It serves the
// main thread's picture effects; it is not for cryptography and not meant to be shared across
// threads.
#include <cstdint>

// The seed, which every draw advances.
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);
// Seeds the generator from the clock.
void Randomize();
// 0 <= result < n; 0 when n <= 0.
int32_t Random(int32_t n);
