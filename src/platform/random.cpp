#include "platform/random.h"

#include <cstdint>

namespace tervane {

namespace {

constexpr std::uint32_t Seed = 0x2003'0719;
std::uint32_t state = Seed;

// xorshift32: a full-period generator of 32-bit values.
std::uint32_t next() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

int randomNumber(int n) {
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<std::uint64_t>(next()) * static_cast<std::uint32_t>(n)) >> 32);
}

void resetRandom() { state = Seed; }

}  // namespace tervane
