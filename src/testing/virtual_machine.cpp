/*
 * Runs the program against a virtual clock, scripted keys and a simulated K-line. run and call
 * install this object as the host and note the starting tick; from then on the program drives the
 * machine through the host calls. idle is where time moves: it hands over a due key, or else jumps
 * the clock to the next event, services the serial hardware and ends the program at the time
 * limit. The serial line stamps its traffic with the same clock, and the screen readers look at
 * the console's cells.
 */
#include "testing/virtual_machine.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/pc_hardware.h"
#include "platform/program_exit.h"
#include "port/serial_port.h"
#include "shell/program.h"

namespace tervane::testing {

namespace {

// The host line that the UART model owns; the simulated K-line itself stays with the
// virtual machine so that the test can read it after the run.
class VirtualSerialLine final : public SerialLine {
 public:
  VirtualSerialLine(SimulatedKLine& line, VirtualMachine& vm) : line_(line), vm_(vm) { line_.opened(); }
  ~VirtualSerialLine() override { line_.closed(); }
  void setBaudRate(int baud) override { line_.setBaudRate(baud); }
  void setFrameFormat(int, char, int) override {}
  void setModemLines(bool dtr, bool rts) override { line_.setModemLines(dtr, rts); }
  bool transmit(std::uint8_t byte) override { return line_.transmit(byte, vm_.monotonicMicroseconds()); }
  int receive(std::uint8_t* buffer, int capacity) override {
    return line_.receive(buffer, capacity, vm_.monotonicMicroseconds());
  }

 private:
  SimulatedKLine& line_;
  VirtualMachine& vm_;
};

bool keyboardEmpty() {
  // keyPressed would ask the host for keys; the buffer is read through the console.
  return !keyPressed();
}

}  // namespace

VirtualMachine::VirtualMachine() = default;
VirtualMachine::~VirtualMachine() { setHost(nullptr); }

void VirtualMachine::press(const std::string& key, std::uint32_t afterTicks) { keys_.push_back({key, afterTicks}); }

// The zero byte is built by count because a "\0" literal would convert to an empty string;
// extended(0x48) gives the two bytes 00 48.
std::string VirtualMachine::extended(std::uint8_t scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

int VirtualMachine::run(const std::vector<std::string>& arguments) {
  setHost(this);
  startTicks_ = biosTicks();
  // Key times are counted from startTicks_, so zero here makes the first key's afterTicks run from
  // the start.
  lastKeyTicks_ = 0;
  return runTervane(*this, arguments);
}

std::optional<int> VirtualMachine::call(const std::function<void()>& body) {
  setHost(this);
  resetProgramState();
  startTicks_ = biosTicks();
  lastKeyTicks_ = 0;
  try {
    // Inside the try, so that a program end raised during initialisation is returned as a status
    // too.
    serialPortUnitInit();
    body();
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return std::nullopt;
}

std::uint32_t VirtualMachine::elapsedTicks() { return ticksSince(startTicks_); }

bool VirtualMachine::deliverDueKey() {
  if (keys_.empty() || keyDelivered_) return false;
  const std::uint32_t now = elapsedTicks();
  if (now - lastKeyTicks_ < keys_.front().afterTicks) return false;
  // The bytes of one key go in together, so an extended key's zero and scan code are never split.
  // A key with afterTicks 5 behind one delivered at tick 100 is held until tick 105.
  for (char c : keys_.front().bytes) pushKey(static_cast<std::uint8_t>(c));
  keys_.pop_front();
  lastKeyTicks_ = now;
  keyDelivered_ = true;
  return true;
}

void VirtualMachine::pollKeys() {}

void VirtualMachine::idle() {
  takeScreenChanged();
  // A key becomes due only once the keys before it have been read.
  if (keyDelivered_ && keyboardEmpty()) keyDelivered_ = false;
  if (deliverDueKey()) return;

  const std::uint64_t nextTick = now_ + microsecondsToNextTick();
  // The clock stops at whichever comes first, so a byte due before the next tick is seen at its
  // own time; max keeps an arrival already in the past from turning the clock back.
  now_ = std::max(now_, std::min(nextTick, kline_.nextArrival()));
  serviceSerialHardware();
  if (keyDelivered_ && keyboardEmpty()) keyDelivered_ = false;
  deliverDueKey();

  if (elapsedTicks() >= timeLimitTicks_) {
    ranOutOfTime_ = true;
    requestProgramEnd();
  }
}

std::unique_ptr<SerialLine> VirtualMachine::openSerialLine(const std::string& device, std::string& reason) {
  // Recorded before the failure check, so refused attempts are listed as well.
  openedDevices_.push_back(device);
  if (!openFailure_.empty()) {
    reason = openFailure_;
    return nullptr;
  }
  return std::make_unique<VirtualSerialLine>(kline_, *this);
}

std::string VirtualMachine::rowText(int row) {
  std::string bytes;
  for (int column = 1; column <= ScreenColumns; ++column) bytes += static_cast<char>(screenCell(column, row).character);
  return cp866ToUtf8(TextView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string VirtualMachine::row(int r) {
  std::string text = rowText(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int VirtualMachine::foreground(int column, int row) { return screenCell(column, row).attribute & 0x0F; }
// Bit 7 is left out of the background: attributes 0x1E and 0x9E both give background 1 and
// foreground 14.
int VirtualMachine::background(int column, int row) { return (screenCell(column, row).attribute >> 4) & 0x07; }

std::string VirtualMachine::screenText(int from, int to) {
  std::string out;
  for (int r = from; r <= to; ++r) out += row(r) + "\n";
  return out;
}

}  // namespace tervane::testing
