#pragma once
// The serial port unit: one 8250 UART of the PC (COM1 to COM4) with the K-line adapter on
// it, its receive interrupt and a 256-byte receive ring.
//
// Waits are counted in BIOS ticks (18 for the transmitter, 20 for a received byte) and last
// between N - 1 and N tick periods. The ring holds at most 255 unread bytes; a byte that
// arrives while 255 are unread is dropped (the ring keeps the 255 it has). ClosePort, the
// exit procedure, puts the UART, the interrupt mask and the vector back at every end of
// the program.

#include <cstdint>

namespace tervane {

extern std::uint16_t PortBase;
extern std::uint8_t IrqMask;
extern std::uint8_t IrqVector;
extern bool PortOpen;
extern bool PortTimeout;  // set by the last SendByte or ReceiveByte when it timed out

// Unit initialisation: registers ClosePort as the exit procedure; port closed, no time-out.
void serialPortUnitInit();

// The COM number that InitPort opens for n: 0 and values above 4 mean COM1.
int selectedComPort(std::uint8_t n);

// Opens COM n at 10400 baud 8N1 and prints "InitPort(COMn)...". A device that cannot be
// opened ends the program with a red error line naming it and the reason.
void InitPort(std::uint8_t n);
// Baud code 0x26 gives 38400, 0x39 57600, any other 10400; prints "SetSpeed(...)...".
void SetSpeed(std::uint8_t code);
void FlushReceive();
// Waits up to 18 ticks for the transmit holding register, then sends b; PortTimeout tells.
void SendByte(std::uint8_t b);
// Waits up to 20 ticks for a byte in the ring. When PortTimeout is set afterwards the value
// means nothing and the ring is unchanged.
std::uint8_t ReceiveByte();

// The receive interrupt handler: at most one byte into the ring, then end of interrupt.
void PortIsr();
// The exit procedure; never called directly.
void ClosePort();

// For tests: the number of unread bytes in the ring.
int receiveRingCount();

}  // namespace tervane
