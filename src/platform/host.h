#pragma once
// The host stands in for the PC: its clock, its idle wait and its serial devices. A real
// host drives a terminal and the operating system; the tests' virtual machine has a
// virtual clock. Nothing above the platform layer can tell which one it has.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_line.h"

namespace tervane {

class Host {
 public:
  virtual ~Host() = default;

  // Microseconds since the host started, from a monotonic clock: a change of the wall
  // clock neither stretches nor cuts a wait. The tick count is derived from it.
  virtual std::uint64_t monotonicMicroseconds() = 0;
  // Microseconds since local midnight at the moment the clock started.
  virtual std::uint64_t microsecondsSinceMidnightAtStart() = 0;

  // One idle step: presents the screen if it changed, then blocks until a key, serial
  // input or the next clock tick is due, and delivers what arrived: keys to the keyboard
  // buffer, serial bytes to the UART models (serviceSerialHardware).
  virtual void idle() = 0;

  // Takes in keys that have already been typed, without waiting.
  virtual void pollKeys() = 0;

  // Opens a serial device for exclusive use, saving its own settings, or says why not.
  virtual std::unique_ptr<SerialLine> openSerialLine(const std::string& device,
                                                     std::string& reason) = 0;
};

// The host the program runs on; set for the length of a run.
Host& host();
void setHost(Host* host);

// Every waiting loop calls this: the host's idle step, then the end of the program if a
// signal asked for it.
void idleStep();

}  // namespace tervane
