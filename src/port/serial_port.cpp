/*
 * Drives one UART by port reads and writes. InitPort attaches the device and installs PortIsr,
 * which fills a ring that ReceiveByte empties; SendByte polls the transmitter instead of using an
 * interrupt. The routines find the hardware through PortBase, IrqMask and IrqVector, which
 * InitPort sets, and PortOpen tells whether there is anything to restore. serialPortUnitInit has
 * to come first, because it clears this state and registers ClosePort.
 */
#include "port/serial_port.h"

#include <array>
#include <string>

#include "kwp/services.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/host.h"
#include "platform/pc_hardware.h"
#include "platform/program_exit.h"
#include "shell/screen.h"

namespace tervane {

std::uint16_t PortBase = 0;
std::uint8_t IrqMask = 0;
std::uint8_t IrqVector = 0;
bool PortOpen = false;
bool PortTimeout = false;

namespace {

InterruptHandler OldVector = nullptr;
std::array<std::uint8_t, 256> RxBuffer{};
std::uint8_t RxHead = 0;  // advanced only by PortIsr
std::uint8_t RxTail = 0;  // advanced only by ReceiveByte

struct PortEntry {
  std::uint16_t base;
  std::uint8_t irqMask;
  std::uint8_t irqVector;
};
constexpr std::array<PortEntry, 4> PortTable = {{
    {0x3F8, 0x10, 0x0C},
    {0x2F8, 0x08, 0x0B},
    {0x3E8, 0x10, 0x0C},
    {0x2E8, 0x08, 0x0B},
}};

// 8250 registers as offsets from PortBase, and the bits used.
constexpr std::uint16_t DataRegister = 0;  // receive buffer / transmit holding; divisor low
constexpr std::uint16_t InterruptEnable = 1;  // divisor high while the latch is open
constexpr std::uint16_t InterruptId = 2;
constexpr std::uint16_t LineControl = 3;
constexpr std::uint16_t ModemControl = 4;
constexpr std::uint16_t LineStatus = 5;

constexpr std::uint8_t DivisorLatch8N1 = 0x83;
constexpr std::uint8_t Format8N1 = 0x03;
constexpr std::uint8_t RtsAndOut2 = 0x0A;  // OUT2 gates the UART interrupt to the bus; DTR off
constexpr std::uint8_t ReceivedDataInterrupt = 0x01;
constexpr std::uint8_t InterruptPendingReceive = 0x04;
constexpr std::uint8_t DataReady = 0x01;
constexpr std::uint8_t TransmitterEmpty = 0x20;

constexpr std::uint16_t PicMaskPort = 0x21;
constexpr std::uint16_t PicCommandPort = 0x20;
constexpr std::uint8_t EndOfInterrupt = 0x20;

constexpr std::uint32_t TransmitTimeoutTicks = 18;
constexpr std::uint32_t ReceiveTimeoutTicks = 20;

// The PC's UART divides 115200 by this: 11 gives about 10473, within 1 % of 10400; 3 and 2 give
// their rates exactly.
constexpr std::uint8_t Divisor10400 = 11;
constexpr std::uint8_t Divisor38400 = 3;
constexpr std::uint8_t Divisor57600 = 2;

void maskIrq() { portOut(PicMaskPort, portIn(PicMaskPort) | IrqMask); }
void unmaskIrq() { portOut(PicMaskPort, portIn(PicMaskPort) & static_cast<std::uint8_t>(~IrqMask)); }

// While the latch is open, offsets 0 and 1 take the divisor's two bytes, so the zero written to
// InterruptEnable does not touch the interrupt enable bits. The last write closes the latch and
// makes DataRegister carry data again.
void programDivisor(std::uint8_t divisor) {
  portOut(PortBase + LineControl, DivisorLatch8N1);
  portOut(PortBase + DataRegister, divisor);
  portOut(PortBase + InterruptEnable, 0x00);
  portOut(PortBase + LineControl, Format8N1);
}

// ClosePort's restoring steps, also run by InitPort before it opens another port.
void restorePort() {
  // The UART is silenced and its line masked before the old handler returns to the vector, so that
  // handler gets no interrupt from this port.
  portOut(PortBase + InterruptEnable, 0x00);
  maskIrq();
  setInterruptVector(IrqVector, OldVector);
  portOut(PortBase + ModemControl, 0x00);
  detachComDevice(PortBase);
  PortOpen = false;
}

bool ringEmpty() { return RxHead == RxTail; }

}  // namespace

void serialPortUnitInit() {
  PortBase = 0;
  IrqMask = 0;
  IrqVector = 0;
  OldVector = nullptr;
  RxHead = RxTail = 0;
  addExitProcedure(ClosePort);
  PortOpen = false;
  PortTimeout = false;
}

int selectedComPort(std::uint8_t n) { return n == 0 || n > 4 ? 1 : n; }

void InitPort(std::uint8_t n) {
  // Has to precede the assignments below, since restorePort finds the old port through them.
  if (PortOpen) restorePort();
  n = static_cast<std::uint8_t>(selectedComPort(n));
  const PortEntry& entry = PortTable[n - 1];
  PortBase = entry.base;
  IrqMask = entry.irqMask;
  IrqVector = entry.irqVector;
  writeText("InitPort(COM"_866);
  writeInt(n);
  writeLine(")..."_866);

  // A device that cannot be opened must not look like a missing adapter.
  std::string reason;
  // PortOpen is still false here, so a ClosePort after this failure leaves the hardware alone.
  if (!attachComDevice(PortBase, reason)) {
    const std::string text = utf8ToCp866("Не удалось открыть порт " + comDevice(n) + ": " + reason);
    fatalError(Message(TextView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  }

  OldVector = getInterruptVector(IrqVector);
  // The line stays masked until the UART is set up and PortIsr is in the vector.
  maskIrq();
  programDivisor(Divisor10400);
  portOut(PortBase + ModemControl, RtsAndOut2);
  portOut(PortBase + InterruptEnable, ReceivedDataInterrupt);
  setInterruptVector(IrqVector, PortIsr);
  PortOpen = true;
  unmaskIrq();
  FlushReceive();
}

void SetSpeed(std::uint8_t code) {
  static constexpr auto Text10400 = "SetSpeed(10400)..."_866;
  static constexpr auto Text38400 = "SetSpeed(38400)..."_866;
  static constexpr auto Text57600 = "SetSpeed(57600)..."_866;
  std::uint8_t divisor = Divisor10400;
  TextView text = Text10400;
  if (code == kwp::Baud38400) {
    divisor = Divisor38400;
    text = Text38400;
  } else if (code == kwp::Baud57600) {
    divisor = Divisor57600;
    text = Text57600;
  }
  // With no port open, as in demo mode, only the text is printed.
  if (PortOpen) programDivisor(divisor);
  writeLine(text);
  FlushReceive();
}

void FlushReceive() { RxTail = RxHead = 0; }

void SendByte(std::uint8_t b) {
  PortTimeout = false;
  const std::uint32_t start = biosTicks();
  while ((portIn(PortBase + LineStatus) & TransmitterEmpty) == 0 && ticksSince(start) < TransmitTimeoutTicks) {
    idleStep();
  }
  // Looks once more, so a transmitter that became free just as time ran out still gets the byte;
  // otherwise b is not sent.
  if (portIn(PortBase + LineStatus) & TransmitterEmpty) {
    portOut(PortBase + DataRegister, b);
  } else {
    PortTimeout = true;
  }
}

std::uint8_t ReceiveByte() {
  PortTimeout = false;
  const std::uint32_t start = biosTicks();
  while (ringEmpty() && ticksSince(start) < ReceiveTimeoutTicks) idleStep();
  if (ringEmpty()) {
    PortTimeout = true;
    return 0;
  }
  return RxBuffer[RxTail++];
}

void PortIsr() {
  if ((portIn(PortBase + InterruptId) & InterruptPendingReceive) && (portIn(PortBase + LineStatus) & DataReady)) {
    // Read even when the ring is full, because reading the register clears the UART's data-ready
    // bit.
    const std::uint8_t b = portIn(PortBase + DataRegister);
    // With 255 bytes unread the head would meet the tail and lose them all: drop this one.
    if (static_cast<std::uint8_t>(RxHead + 1) != RxTail) RxBuffer[RxHead++] = b;
  }
  // Sent even if no byte was taken; without it the interrupt controller would hold back further
  // interrupts of this line.
  portOut(PicCommandPort, EndOfInterrupt);
}

void ClosePort() {
  if (PortOpen) restorePort();
}

// The cast takes the difference modulo 256, so it survives the wrap: head 3 and tail 250 give 9.
int receiveRingCount() { return static_cast<std::uint8_t>(RxHead - RxTail); }

}  // namespace tervane
