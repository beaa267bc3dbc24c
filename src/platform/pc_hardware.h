#pragma once
// Stand-ins for the PC hardware that the serial port unit programs: byte I/O ports, the
// interrupt vector table, the 8259 interrupt controller and an 8250 UART at each of the
// four COM bases. Behind each UART is a host serial line (a device of the host, or the
// tests' simulated K-line).
//
// The model runs on the program's single thread. A received byte raises the UART's
// interrupt line; the installed handler runs inside the idle step (serviceSerialHardware)
// when IER bit 0 and MCR OUT2 are set, the line's bit in the 8259 mask (port 0x21) is clear
// and the line is not already in service (an end of interrupt, 0x20 to port 0x20, ends it).
//
// The divisor chooses the host line's speed: 11 gives 10400 baud, 3 gives 38400, 2 gives
// 57600, any other divisor 115200 / divisor. The transmit holding register reads empty
// (LSR bit 5) while the host line accepts bytes.

#include <cstdint>
#include <string>

namespace tervane {

std::uint8_t portIn(std::uint16_t address);
void portOut(std::uint16_t address, std::uint8_t value);

using InterruptHandler = void (*)();
InterruptHandler getInterruptVector(std::uint8_t number);
void setInterruptVector(std::uint8_t number, InterruptHandler handler);

// The device that stands behind COM n (1 to 4); /dev/ttyS(n-1) unless bound otherwise.
void bindComDevice(int com, const std::string& device);
std::string comDevice(int com);

// Opens the host line of the COM port at this UART base through the host, or says why it
// cannot (missing, busy, no permission) in reason.
bool attachComDevice(std::uint16_t base, std::string& reason);
// Closes it; the device gets its own settings back.
void detachComDevice(std::uint16_t base);

// For the idle step: hands every byte that the host lines hold to their UARTs, one
// interrupt each, and retries a transmit byte that a line did not take.
void serviceSerialHardware();

// Power-on state for a new run: UART registers 0, 8259 mask 0xB8 (COM interrupts masked),
// nothing in service, the default vectors, default device names; any open line is closed.
void resetPcHardware();

}  // namespace tervane
