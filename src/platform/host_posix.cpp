/*
 * Runs the program on a POSIX terminal. start() installs the signal handlers, opens the terminal
 * and restarts the clock; finish() undoes the first two in reverse order. In between, idle()
 * presents the screen, blocks in poll() on standard input and the open serial lines, then reads
 * keys and services the UARTs. Signals do no work of their own: they leave a request that
 * idleStep() looks for after idle() returns. The state shared by these steps lives in
 * PosixHost::State.
 */
#include "platform/host_posix.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/clock.h"
#include "platform/pc_hardware.h"
#include "platform/program_exit.h"
#include "platform/serial_line_posix.h"
#include "platform/terminal.h"

namespace tervane {

namespace {

constexpr std::uint64_t MicrosecondsPerSecond = 1000000;
constexpr std::uint64_t MicrosecondsPerMillisecond = 1000;
constexpr std::uint64_t NanosecondsPerMicrosecond = 1000;
// A tick is 55 ms; the bound only keeps a broken clock from blocking for hours.
constexpr std::uint64_t LongestPollMilliseconds = 1000;
constexpr std::array<int, 4> EndSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// A descriptor that reported a hang-up or an error polls ready for ever; it sits out this
// long before it is asked again, so that a dead device costs no CPU but a reopened one
// (which may get the same number) is soon watched again.
constexpr std::uint64_t HungUpRestMicroseconds = MicrosecondsPerSecond;

// Does nothing but leave the request, since a signal may arrive in the middle of any other code.
// The poll() it interrupts fails with EINTR, so the request is seen without waiting for the tick.
extern "C" void onEndSignal(int) { requestProgramEnd(); }

std::uint64_t microsecondsOf(const timespec& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * MicrosecondsPerSecond +
         static_cast<std::uint64_t>(t.tv_nsec) / NanosecondsPerMicrosecond;
}

// Local time of day in microseconds: 01:02:03.5 is (1 * 60 + 2) * 60 + 3 = 3723 seconds, so
// 3723500000.
std::uint64_t microsecondsSinceMidnight(const timespec& wall) {
  tm local{};
  localtime_r(&wall.tv_sec, &local);
  const std::uint64_t seconds = (static_cast<std::uint64_t>(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec;
  return seconds * MicrosecondsPerSecond + static_cast<std::uint64_t>(wall.tv_nsec) / NanosecondsPerMicrosecond;
}

int pollTimeoutMilliseconds() {
  const std::uint64_t wait = microsecondsToNextTick();
  // Rounded up, so that poll() does not wake just before the tick: 54001 microseconds become 55
  // ms. The lower bound of 1 keeps a wait of 0 from turning the idle loop into a busy loop.
  const std::uint64_t milliseconds = (wait + MicrosecondsPerMillisecond - 1) / MicrosecondsPerMillisecond;
  return static_cast<int>(std::clamp<std::uint64_t>(milliseconds, 1, LongestPollMilliseconds));
}

// Standard input and one line per COM port: the idle step's wait set needs no allocation.
constexpr std::size_t MostWatched = 1 + 4;

struct WatchSet {
  std::array<pollfd, MostWatched> entries{};
  nfds_t count = 0;
};

struct RestingDescriptor {
  int descriptor;
  std::uint64_t since;
};

}  // namespace

struct PosixHost::State {
  Terminal terminal;
  bool started = false;
  bool finished = false;
  timespec monotonicStart{};
  std::uint64_t sinceMidnightAtStart = 0;
  // Filled by installSignalHandlers(), so restoreSignalHandlers() may run only after it.
  std::array<struct sigaction, EndSignals.size()> previousActions{};
  std::vector<RestingDescriptor> resting;

  void startClock() {
    timespec wall{};
    // The two clocks are read one right after the other because both values must describe the same
    // moment.
    clock_gettime(CLOCK_MONOTONIC, &monotonicStart);
    clock_gettime(CLOCK_REALTIME, &wall);
    sinceMidnightAtStart = microsecondsSinceMidnight(wall);
  }

  std::uint64_t now() const {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return microsecondsOf(t) - microsecondsOf(monotonicStart);
  }

  void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < EndSignals.size(); ++i) sigaction(EndSignals[i], &action, &previousActions[i]);
  }

  void restoreSignalHandlers() {
    for (std::size_t i = 0; i < EndSignals.size(); ++i) sigaction(EndSignals[i], &previousActions[i], nullptr);
  }

  bool isResting(int descriptor) const {
    return std::any_of(resting.begin(), resting.end(),
                       [&](const RestingDescriptor& r) { return r.descriptor == descriptor; });
  }

  WatchSet descriptorsToWatch() {
    if (!resting.empty()) {
      const std::uint64_t t = now();
      // Expired rests go before the set is built, so a descriptor is watched again in the very
      // step in which its second is over.
      std::erase_if(resting, [&](const RestingDescriptor& r) { return t - r.since >= HungUpRestMicroseconds; });
    }
    WatchSet watched;
    const auto watch = [&](int descriptor) {
      // A descriptor left out here merely cannot wake poll(); its UART is still serviced in each
      // completed idle step.
      if (watched.count < watched.entries.size() && !isResting(descriptor)) {
        watched.entries[watched.count++] = {descriptor, POLLIN, 0};
      }
    };
    watch(STDIN_FILENO);
    for (int descriptor : openSerialLineDescriptors()) watch(descriptor);
    return watched;
  }

  void restHungUp(const WatchSet& watched) {
    for (nfds_t i = 0; i < watched.count; ++i) {
      const pollfd& p = watched.entries[i];
      // poll() reports these three conditions though only POLLIN was asked for. A resting
      // descriptor is not in the set, so it cannot be entered twice.
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) resting.push_back({p.fd, now()});
    }
  }
};

// Starting the clock here gives monotonicMicroseconds() a valid origin even before start(), which
// then moves that origin.
PosixHost::PosixHost() : state_(std::make_unique<State>()) { state_->startClock(); }

PosixHost::~PosixHost() { finish(); }

bool PosixHost::start(std::string& problem) {
  // Ours first: curses puts in its own Ctrl-C handler, which ends the program on the
  // spot, only where it finds none.
  state_->installSignalHandlers();
  if (!state_->terminal.open(problem)) {
    state_->restoreSignalHandlers();
    return false;
  }
  state_->startClock();
  state_->started = true;
  state_->finished = false;
  return true;
}

void PosixHost::finish() {
  // Makes a second call harmless, such as the destructor's after an explicit finish(). A failed
  // start() has already put the signal handlers back.
  if (!state_->started || state_->finished) return;
  state_->finished = true;
  // The terminal closes while our handlers are still in place, so a signal at this point cannot
  // kill the process with the terminal half restored.
  state_->terminal.close();
  state_->restoreSignalHandlers();
}

std::uint64_t PosixHost::monotonicMicroseconds() { return state_->now(); }

std::uint64_t PosixHost::microsecondsSinceMidnightAtStart() { return state_->sinceMidnightAtStart; }

void PosixHost::idle() {
  state_->terminal.present();
  WatchSet watched = state_->descriptorsToWatch();
  // After a signal, return at once so that idleStep() can end the program. A timeout carries on
  // with no events set, and the reads below then find whatever is there.
  if (poll(watched.entries.data(), watched.count, pollTimeoutMilliseconds()) < 0 && errno == EINTR) return;
  state_->restHungUp(watched);
  state_->terminal.readKeys();
  serviceSerialHardware();
}

void PosixHost::pollKeys() { state_->terminal.readKeys(); }

std::unique_ptr<SerialLine> PosixHost::openSerialLine(const std::string& device, std::string& reason) {
  return openPosixSerialLine(device, reason);
}

}  // namespace tervane
