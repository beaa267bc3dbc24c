#pragma once
// The real host on a POSIX system: the console presented in the terminal through ncurses,
// the tick count on the monotonic clock, serial devices through termios, and an idle
// step that blocks in poll() until a key, serial input or the next tick.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host.h"

namespace tervane {

class PosixHost final : public Host {
 public:
  PosixHost();
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // Takes over the terminal. False, with the reason, when standard input or output is not
  // a terminal or the terminal is smaller than 80 x 25.
  bool start(std::string& problem);
  // Gives the terminal back as it was and prints the final screen's rows 1 to the
  // cursor's row as plain lines, so that the last messages stay readable.
  void finish();

  std::uint64_t monotonicMicroseconds() override;
  std::uint64_t microsecondsSinceMidnightAtStart() override;
  void idle() override;
  void pollKeys() override;
  std::unique_ptr<SerialLine> openSerialLine(const std::string& device, std::string& reason) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tervane
