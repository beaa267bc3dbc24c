#pragma once
// The BIOS tick count, the program's only clock: 1193182 / 65536 (about 18.2065) ticks a
// second since local midnight, 32 bits, back to 0 at midnight (TicksPerDay ticks a day).
// It counts on the host's monotonic clock from the time of day taken once at start.

#include <cstdint>

namespace tervane {

inline constexpr std::uint32_t TicksPerDay = 0x1800B0;

std::uint32_t biosTicks();

// Ticks since start was read from biosTicks, also when midnight fell in between.
std::uint32_t ticksSince(std::uint32_t start);

// Waits until the count has advanced by n since the call, in idle steps. As the count
// moves in whole ticks, the wait lasts between n - 1 and n tick periods.
void waitTicks(std::uint32_t n);

// For the host's idle step: how long until the count next moves.
std::uint64_t microsecondsToNextTick();

}  // namespace tervane
