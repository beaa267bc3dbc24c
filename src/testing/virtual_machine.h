#pragma once
// The tests' virtual machine: the host interfaces with a virtual clock that advances only
// when the program waits (a 20-tick time-out costs no real time), a headless screen,
// scripted keys and the simulated K-line behind every COM port. A test runs the whole
// program from its entry with a command line to its end, then reads the screen, the exit
// status and what went over the line.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "testing/simulated_kline.h"

namespace tervane::testing {

class VirtualMachine final : public Host {
 public:
  VirtualMachine();
  ~VirtualMachine() override;

  // Keys, in order: each arrives at an idle step once the keys before it have been read
  // and at least afterTicks ticks have passed since the one before it arrived (since the
  // start for the first). A key is a byte string: "1", "\x1b", or extended(scanCode).
  void press(const std::string& key, std::uint32_t afterTicks = 0);
  static std::string extended(std::uint8_t scanCode);

  // The time of day at start, for runs across midnight.
  void startAtMicrosecondsSinceMidnight(std::uint64_t t) { startOfDay_ = t; }
  // A run still going after this much virtual time is ended like a signal would end it.
  void setTimeLimitTicks(std::uint32_t ticks) { timeLimitTicks_ = ticks; }
  // Opening any serial device fails with this reason.
  void failSerialOpen(const std::string& reason) { openFailure_ = reason; }

  // Runs the program to its end; returns its exit status.
  int run(const std::vector<std::string>& arguments);
  // Runs part of the program as if it were the whole: from the start-up state, with the
  // serial unit initialised. Returns the exit status if the body ended the program.
  std::optional<int> call(const std::function<void()>& body);

  bool ranOutOfTime() const { return ranOutOfTime_; }
  std::uint32_t elapsedTicks();
  SimulatedKLine& kline() { return kline_; }
  const std::vector<std::string>& openedDevices() const { return openedDevices_; }

  // The screen: a row's 80 characters as UTF-8, the same with trailing blanks removed, and
  // a cell's colours.
  static std::string rowText(int row);
  static std::string row(int row);
  static int foreground(int column, int row);
  static int background(int column, int row);
  // The rows from..to joined with "\n", trailing blanks removed, for failure messages.
  static std::string screenText(int from = 1, int to = 25);

  // Host.
  std::uint64_t monotonicMicroseconds() override { return now_; }
  std::uint64_t microsecondsSinceMidnightAtStart() override { return startOfDay_; }
  void idle() override;
  void pollKeys() override;
  std::unique_ptr<SerialLine> openSerialLine(const std::string& device, std::string& reason) override;

 private:
  struct ScriptedKey {
    std::string bytes;
    std::uint32_t afterTicks;
  };
  bool deliverDueKey();

  std::uint64_t now_ = 0;
  std::uint64_t startOfDay_ = 10ull * 3600 * 1'000'000;  // 10:00
  std::uint32_t timeLimitTicks_ = 20 * 60 * 18;          // twenty minutes
  std::uint32_t startTicks_ = 0;
  std::uint32_t lastKeyTicks_ = 0;
  std::deque<ScriptedKey> keys_;
  bool keyDelivered_ = false;
  bool ranOutOfTime_ = false;
  std::string openFailure_;
  std::vector<std::string> openedDevices_;
  SimulatedKLine kline_;
};

}  // namespace tervane::testing
