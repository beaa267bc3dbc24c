#pragma once
// A small pseudo-random generator with a fixed seed: every run draws the same sequence.
// It is never seeded from the clock.

namespace tervane {

// A number from 0 to n - 1, evenly drawn; 0 when n is 0 or less.
int randomNumber(int n);
// Back to the fixed seed, as at program start.
void resetRandom();

}  // namespace tervane
