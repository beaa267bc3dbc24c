/*
 * Models the interrupt controller, the vector table and four UARTs as one shared state behind
 * pc(). Port writes program the registers; closing the divisor latch passes speed and frame format
 * to the attached host line, and a data write sends a byte or holds it. In the other direction
 * serviceSerialHardware() pulls bytes from each line into the receive register and calls the
 * installed handler when the gates are open. That handler calls back into portIn() and portOut(),
 * and may even detach the line that is being serviced. Registers outlive a line, so a UART can be
 * programmed before its device is attached.
 */
#include "platform/pc_hardware.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/host.h"
#include "platform/serial_line.h"

namespace tervane {

namespace {

// 8259 interrupt controller.
constexpr std::uint16_t PicCommandPort = 0x20;
constexpr std::uint16_t PicMaskPort = 0x21;
constexpr std::uint8_t PicNonSpecificEoi = 0x20;
constexpr std::uint8_t PicSpecificEoi = 0x60;  // + IRQ number in bits 0-2
constexpr std::uint8_t PicSpecificEoiMask = 0xF8;
// Binary 10111000: a set bit blocks its IRQ, so 3 and 4, the COM ports' lines, start blocked.
constexpr std::uint8_t PicPowerOnMask = 0xB8;
// IRQ n uses vector 0x08 + n: IRQ 4 goes through vector 0x0C.
constexpr std::uint8_t IrqVectorBase = 0x08;
constexpr int IrqCount = 8;

constexpr std::uint8_t UnmappedPortValue = 0xFF;

// 8250 register offsets from the UART base.
constexpr std::uint16_t RegisterData = 0;  // RBR / THR, divisor low while DLAB
constexpr std::uint16_t RegisterIer = 1;   // divisor high while DLAB
constexpr std::uint16_t RegisterIir = 2;
constexpr std::uint16_t RegisterLcr = 3;
constexpr std::uint16_t RegisterMcr = 4;
constexpr std::uint16_t RegisterLsr = 5;
constexpr std::uint16_t RegisterMsr = 6;
constexpr std::uint16_t RegisterScratch = 7;
constexpr std::uint16_t UartRegisterCount = 8;

constexpr std::uint8_t IerReceivedData = 0x01;
constexpr std::uint8_t IerWritableBits = 0x0F;
constexpr std::uint8_t IirNoInterrupt = 0x01;
constexpr std::uint8_t IirReceivedData = 0x04;
constexpr std::uint8_t LcrWordLength = 0x03;   // data bits - 5
constexpr std::uint8_t LcrTwoStopBits = 0x04;
constexpr std::uint8_t LcrParityEnable = 0x08;
constexpr std::uint8_t LcrEvenParity = 0x10;
constexpr std::uint8_t LcrStickParity = 0x20;
// DLAB stays out, so that opening or closing the latch does not count as a change of format.
constexpr std::uint8_t LcrFrameBits = LcrWordLength | LcrTwoStopBits | LcrParityEnable |
                                      LcrEvenParity | LcrStickParity;
constexpr std::uint8_t LcrDlab = 0x80;
constexpr std::uint8_t McrDtr = 0x01;
constexpr std::uint8_t McrRts = 0x02;
constexpr std::uint8_t McrOut2 = 0x08;  // gates the UART's interrupt onto the bus
constexpr std::uint8_t LsrDataReady = 0x01;
constexpr std::uint8_t LsrOverrun = 0x02;
constexpr std::uint8_t LsrThrEmpty = 0x20;
constexpr std::uint8_t LsrTransmitterEmpty = 0x40;
constexpr std::uint8_t LsrIdle = LsrThrEmpty | LsrTransmitterEmpty;

// Divisors whose PC rate (115200 / divisor) is near a rate that the host can produce
// exactly: the K-line's 10400 baud is 10473 on the PC.
constexpr int UartClockBaud = 115200;
struct DivisorRate {
  int divisor;
  int baud;
};
// Integer division would give 115200 / 11 = 10472; the table sends 10400 to the line instead.
constexpr std::array<DivisorRate, 3> ExactRates{{{11, 10400}, {3, 38400}, {2, 57600}}};

constexpr int ComCount = 4;
struct ComPort {
  std::uint16_t base;
  int irq;
};
// COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3. Ports that share an IRQ also share its
// vector, mask bit and in-service bit.
constexpr std::array<ComPort, ComCount> ComPorts{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

// Longest device path kept; a longer binding is refused at attach time.
constexpr std::size_t DevicePathCapacity = 256;
// A line that never runs dry (a device stuck sending) must not hang the idle step.
constexpr int MaxBytesPerService = 65536;
constexpr int ReceiveChunk = 64;

// No divisor or frame value is negative, so the first comparison after an attach always finds a
// difference.
constexpr int NotApplied = -1;

// Registers of one UART and the host line behind it. There is no receive queue: rbr holds the
// latest byte alone. While transmitHeld is set, heldByte waits for the line and both idle bits in
// lsr are clear; code that drops the held byte must set them again.
struct Uart {
  std::uint8_t rbr = 0;
  std::uint8_t ier = 0;
  std::uint8_t lcr = 0;
  std::uint8_t mcr = 0;
  std::uint8_t lsr = LsrIdle;
  std::uint8_t scratch = 0;
  std::uint16_t divisor = 0;
  bool transmitHeld = false;
  std::uint8_t heldByte = 0;
  // What the line was last given, so that closing the latch applies only changes.
  int appliedDivisor = NotApplied;
  int appliedFrame = NotApplied;
  std::unique_ptr<SerialLine> line;
};

// A path kept as NUL-terminated text. One that is too long leaves the text empty and the flag set,
// which attachComDevice() turns into an error.
struct DevicePath {
  std::array<char, DevicePathCapacity> text{};
  bool tooLong = false;
};

void defaultIrqHandler();

struct PcHardware {
  std::array<InterruptHandler, 256> vectors{};
  std::uint8_t picMask = PicPowerOnMask;
  std::uint8_t inService = 0;
  std::array<Uart, ComCount> uarts;
  std::array<DevicePath, ComCount> devices;

  PcHardware() { powerOn(); }

  // Also runs inside the constructor, while pc() is still creating its static object, so nothing
  // here may call pc().
  void powerOn() {
    vectors.fill(nullptr);
    for (int irq = 0; irq < IrqCount; ++irq) vectors[IrqVectorBase + irq] = defaultIrqHandler;
    picMask = PicPowerOnMask;
    inService = 0;
    for (Uart& uart : uarts) uart = Uart{};  // closes any line
    for (int com = 1; com <= ComCount; ++com) setDevice(com, defaultDevice(com));
  }

  static std::string defaultDevice(int com) { return "/dev/ttyS" + std::to_string(com - 1); }

  void setDevice(int com, const std::string& path) {
    DevicePath& device = devices[com - 1];
    // One place is kept for the terminating NUL: 255 characters fit, 256 do not.
    device.tooLong = path.size() >= DevicePathCapacity;
    device.text.fill('\0');
    if (!device.tooLong) std::memcpy(device.text.data(), path.data(), path.size());
  }
};

PcHardware& pc() {
  static PcHardware hardware;
  return hardware;
}

void endOfInterrupt() { portOut(PicCommandPort, PicNonSpecificEoi); }

void defaultIrqHandler() { endOfInterrupt(); }

bool validCom(int com) { return com >= 1 && com <= ComCount; }

// Index of the UART whose register block holds this port, or -1.
int uartAt(std::uint16_t address) {
  for (int i = 0; i < ComCount; ++i) {
    const std::uint16_t base = ComPorts[i].base;
    if (address >= base && address < base + UartRegisterCount) return i;
  }
  return -1;
}

int uartWithBase(std::uint16_t base) {
  for (int i = 0; i < ComCount; ++i)
    if (ComPorts[i].base == base) return i;
  return -1;
}

// The divisor must not be 0; applyLineSettings() sees to that. Divisor 12 is not in the table and
// gives 115200 / 12 = 9600.
int baudForDivisor(int divisor) {
  for (const DivisorRate& rate : ExactRates)
    if (rate.divisor == divisor) return rate.baud;
  return UartClockBaud / divisor;
}

// With stick parity the even bit picks the constant level: set means space, clear means mark. So
// LCR 0x2B gives 'M' and 0x3B gives 'S'.
char parityOf(std::uint8_t lcr) {
  if (!(lcr & LcrParityEnable)) return 'N';
  const bool even = lcr & LcrEvenParity;
  if (lcr & LcrStickParity) return even ? 'S' : 'M';
  return even ? 'E' : 'O';
}

// Gives the line the UART's speed and frame format where they differ from what it has.
void applyLineSettings(Uart& uart) {
  if (!uart.line) return;
  // Divisor 0 is the power-on value and stands for no speed yet; it would also divide by zero in
  // baudForDivisor().
  if (uart.divisor != 0 && uart.divisor != uart.appliedDivisor) {
    uart.line->setBaudRate(baudForDivisor(uart.divisor));
    uart.appliedDivisor = uart.divisor;
  }
  // LCR 0x1A, for example, becomes 5 + 2 = 7 data bits, even parity and one stop bit.
  const int frame = uart.lcr & LcrFrameBits;
  if (frame != uart.appliedFrame) {
    uart.line->setFrameFormat(5 + (uart.lcr & LcrWordLength), parityOf(uart.lcr),
                              (uart.lcr & LcrTwoStopBits) ? 2 : 1);
    uart.appliedFrame = frame;
  }
}

// Unlike speed and format, modem lines are passed on without comparing them with the last state.
void applyModemLines(Uart& uart) {
  if (uart.line) uart.line->setModemLines(uart.mcr & McrDtr, uart.mcr & McrRts);
}

// Tries to empty the holding register and returns true if it is free afterwards. A line that
// refuses again leaves the byte held for the next service or write.
bool handOverHeldByte(Uart& uart) {
  if (!uart.transmitHeld) return true;
  if (!uart.line) {
    uart.transmitHeld = false;  // the line went away: the byte is lost, as on the wire
  } else if (uart.line->transmit(uart.heldByte)) {
    uart.transmitHeld = false;
  }
  if (!uart.transmitHeld) uart.lsr |= LsrIdle;
  return !uart.transmitHeld;
}

void transmitByte(Uart& uart, std::uint8_t byte) {
  if (!uart.line) return;  // nothing on the wire takes it
  // The older byte goes first, or the order on the wire would change. If it is refused again, the
  // new byte is not even offered and takes its place.
  handOverHeldByte(uart);
  if (!uart.transmitHeld && uart.line->transmit(byte)) return;
  // A full holding register is overwritten, as on the chip.
  uart.transmitHeld = true;
  uart.heldByte = byte;
  uart.lsr &= static_cast<std::uint8_t>(~LsrIdle);
}

// Calls the handler if no gate blocks it. A blocked interrupt is not remembered: opening the gate
// later calls nothing by itself, and the byte waits in RBR until it is read or overwritten.
void raiseInterrupt(int uartIndex) {
  PcHardware& hw = pc();
  const Uart& uart = hw.uarts[uartIndex];
  if (!(uart.ier & IerReceivedData) || !(uart.mcr & McrOut2)) return;
  const std::uint8_t irqBit = static_cast<std::uint8_t>(1u << ComPorts[uartIndex].irq);
  if ((hw.picMask & irqBit) || (hw.inService & irqBit)) return;
  const InterruptHandler handler = hw.vectors[IrqVectorBase + ComPorts[uartIndex].irq];
  if (!handler) return;
  // Must be set before the call, since the handler normally sends the end of interrupt itself; set
  // afterwards, the bit would stay on and block the next byte.
  hw.inService |= irqBit;
  handler();
}

void receiveByte(int uartIndex, std::uint8_t byte) {
  Uart& uart = pc().uarts[uartIndex];
  // The previous byte was never read and is about to be lost.
  if (uart.lsr & LsrDataReady) uart.lsr |= LsrOverrun;
  uart.rbr = byte;
  uart.lsr |= LsrDataReady;
  raiseInterrupt(uartIndex);
}

void serviceUart(int uartIndex) {
  Uart& uart = pc().uarts[uartIndex];
  if (!uart.line) return;
  handOverHeldByte(uart);
  // Kept for comparison after each byte, because a handler may detach or replace the line while
  // this loop still holds bytes from it.
  SerialLine* const line = uart.line.get();
  std::array<std::uint8_t, ReceiveChunk> chunk{};
  int delivered = 0;
  // The limit is checked between chunks, so a service can pass it by up to 63 bytes: 65535
  // delivered plus a chunk of 64.
  while (delivered < MaxBytesPerService) {
    const int count = line->receive(chunk.data(), static_cast<int>(chunk.size()));
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) {
      receiveByte(uartIndex, chunk[i]);
      // A handler that closed the line ends the delivery; its bytes went with it.
      if (uart.line.get() != line) return;
    }
    delivered += count;
  }
}

// IRQ 0 has the highest priority, so the scan starts at bit 0. With IRQs 3 and 4 in service
// (0x18), IRQ 3 ends and 0x10 remains.
void endHighestInService() {
  PcHardware& hw = pc();
  for (int irq = 0; irq < IrqCount; ++irq) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
    if (hw.inService & bit) {
      hw.inService &= static_cast<std::uint8_t>(~bit);
      return;
    }
  }
}

void picCommand(std::uint8_t value) {
  if (value == PicNonSpecificEoi) {
    endHighestInService();
  } else if ((value & PicSpecificEoiMask) == PicSpecificEoi) {
    // The low three bits name the IRQ: 0x64 ends IRQ 4, whatever else is in service. Other command
    // values change nothing.
    pc().inService &= static_cast<std::uint8_t>(~(1u << (value & ~PicSpecificEoiMask)));
  }
}

// Reads can change state: taking the data byte clears data ready, and reading LSR clears overrun.
std::uint8_t uartIn(Uart& uart, std::uint16_t offset) {
  const bool dlab = uart.lcr & LcrDlab;
  switch (offset) {
    case RegisterData:
      if (dlab) return static_cast<std::uint8_t>(uart.divisor & 0xFF);
      uart.lsr &= static_cast<std::uint8_t>(~LsrDataReady);
      return uart.rbr;
    case RegisterIer:
      if (dlab) return static_cast<std::uint8_t>(uart.divisor >> 8);
      return uart.ier;
    case RegisterIir:
      // Worked out from IER and LSR on each read, so it returns to "no interrupt" as soon as the
      // data byte is taken.
      return ((uart.ier & IerReceivedData) && (uart.lsr & LsrDataReady)) ? IirReceivedData
                                                                          : IirNoInterrupt;
    case RegisterLcr:
      return uart.lcr;
    case RegisterMcr:
      return uart.mcr;
    case RegisterLsr: {
      // Copied first, so that the caller still sees the overrun bit that this read clears.
      const std::uint8_t value = uart.lsr;
      uart.lsr &= static_cast<std::uint8_t>(~LsrOverrun);
      return value;
    }
    case RegisterMsr:
      return 0;
    case RegisterScratch:
      return uart.scratch;
  }
  return UnmappedPortValue;
}

// Writes to IIR, LSR and MSR match no case and are dropped.
void uartOut(Uart& uart, std::uint16_t offset, std::uint8_t value) {
  const bool dlab = uart.lcr & LcrDlab;
  switch (offset) {
    case RegisterData:
      if (dlab) {
        // Each half replaces its own byte and keeps the other: 0x34 here and 0x12 at the next
        // offset make 0x1234.
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0xFF00) | value);
      } else {
        transmitByte(uart, value);
      }
      return;
    case RegisterIer:
      if (dlab) {
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0x00FF) | (value << 8));
      } else {
        uart.ier = value & IerWritableBits;
      }
      return;
    case RegisterLcr:
      uart.lcr = value;
      // While the latch is open the divisor may be half written, so the line hears of it when the
      // latch closes.
      if (!(value & LcrDlab)) applyLineSettings(uart);
      return;
    case RegisterMcr:
      uart.mcr = value;
      applyModemLines(uart);
      return;
    case RegisterScratch:
      uart.scratch = value;
      return;
  }
}

}  // namespace

std::uint8_t portIn(std::uint16_t address) {
  PcHardware& hw = pc();
  if (address == PicMaskPort) return hw.picMask;
  // Reading the command port gives the in-service bits, not the last command.
  if (address == PicCommandPort) return hw.inService;
  const int uart = uartAt(address);
  if (uart < 0) return UnmappedPortValue;
  return uartIn(hw.uarts[uart], address - ComPorts[uart].base);
}

void portOut(std::uint16_t address, std::uint8_t value) {
  PcHardware& hw = pc();
  if (address == PicMaskPort) {
    hw.picMask = value;
    return;
  }
  if (address == PicCommandPort) {
    picCommand(value);
    return;
  }
  const int uart = uartAt(address);
  if (uart >= 0) uartOut(hw.uarts[uart], address - ComPorts[uart].base, value);
}

// The table has 256 entries, so every 8-bit number is a valid index.
InterruptHandler getInterruptVector(std::uint8_t number) { return pc().vectors[number]; }

void setInterruptVector(std::uint8_t number, InterruptHandler handler) {
  pc().vectors[number] = handler;
}

void bindComDevice(int com, const std::string& device) {
  if (validCom(com)) pc().setDevice(com, device);
}

std::string comDevice(int com) {
  if (!validCom(com)) return {};
  return std::string(pc().devices[com - 1].text.data());
}

// Replaces the line of a UART. A failure after the base was recognised leaves the port without a
// line, even if it had one before, but with its registers as they were.
bool attachComDevice(std::uint16_t base, std::string& reason) {
  const int index = uartWithBase(base);
  if (index < 0) {
    reason = "No serial port at this address";
    return false;
  }
  detachComDevice(base);  // the old line lets go of the device before it is opened again
  if (pc().devices[index].tooLong) {
    reason = "File name too long";
    return false;
  }
  Uart& uart = pc().uarts[index];
  uart.line = host().openSerialLine(comDevice(index + 1), reason);
  if (!uart.line) return false;
  // A UART programmed before the line came gives it its settings now.
  uart.appliedDivisor = NotApplied;
  uart.appliedFrame = NotApplied;
  // With divisor 0 the format is held back too; the next LCR write with the latch closed passes it
  // on.
  if (uart.divisor != 0) applyLineSettings(uart);
  applyModemLines(uart);
  return true;
}

// Drops the line and any held byte but keeps the registers, so a later attach can program the new
// line from them. Without a line it changes nothing that matters, which lets attachComDevice()
// call it unconditionally.
void detachComDevice(std::uint16_t base) {
  const int index = uartWithBase(base);
  if (index < 0) return;
  Uart& uart = pc().uarts[index];
  uart.line.reset();
  uart.transmitHeld = false;
  uart.lsr |= LsrIdle;
}

void serviceSerialHardware() {
  for (int i = 0; i < ComCount; ++i) serviceUart(i);
}

void resetPcHardware() { pc().powerOn(); }

}  // namespace tervane
