/*
 * Derives the tick count from the time of day at start plus the monotonic clock, so later changes
 * of the system time do not disturb waits.
 */
#include "platform/clock.h"

#include "platform/host.h"

namespace tervane {

namespace {

// Tick n begins at n * 65536 / 1193182 seconds after midnight.
constexpr std::uint64_t TickNumerator = 1193182;
constexpr std::uint64_t TickDenominator = 65536ull * 1000000ull;

std::uint64_t microsecondsSinceMidnight() {
  return host().microsecondsSinceMidnightAtStart() + host().monotonicMicroseconds();
}

std::uint64_t ticksSinceMidnight() {
  return microsecondsSinceMidnight() * TickNumerator / TickDenominator;
}

}  // namespace

std::uint32_t biosTicks() { return static_cast<std::uint32_t>(ticksSinceMidnight() % TicksPerDay); }

std::uint32_t ticksSince(std::uint32_t start) {
  const std::uint32_t now = biosTicks();
  // A smaller count means midnight has passed: from TicksPerDay - 1 to 9 is 10 ticks.
  return now >= start ? now - start : now + TicksPerDay - start;
}

void waitTicks(std::uint32_t n) {
  const std::uint32_t start = biosTicks();
  while (ticksSince(start) < n) idleStep();
}

std::uint64_t microsecondsToNextTick() {
  const std::uint64_t next = ticksSinceMidnight() + 1;
  // Rounded up, because a tick seldom begins on a whole microsecond: tick 1 begins at 54925.4,
  // giving 54926.
  const std::uint64_t nextStart = (next * TickDenominator + TickNumerator - 1) / TickNumerator;
  return nextStart - microsecondsSinceMidnight();
}

}  // namespace tervane
