/*
 * Checks the serial port unit on a simulated PC, with the K-line adapter played by the virtual
 * machine. Most tests run the unit's functions directly inside vm.call and then read the UART
 * registers, the interrupt mask and the vector as the hardware holds them. Two tests run the whole
 * program with vm.run instead, to see how it ends after a key, a silent adapter or a device that
 * does not open. Time is the machine's own, so time-outs can be measured in ticks and in
 * microseconds.
 */
#include "port/serial_port.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/pc_hardware.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

constexpr std::uint16_t PicMask = 0x21;
constexpr int Ier = 1;
constexpr int Mcr = 4;

// What restorePort changes in the hardware, read back for comparison.
struct Restored {
  std::uint8_t ier, mcr, mask;
  InterruptHandler vector;
};

// Takes the base and vector as arguments because PortBase and IrqVector may already describe
// another port when the first one is examined.
Restored look(std::uint16_t base, std::uint8_t vector) {
  return {portIn(base + Ier), portIn(base + Mcr), portIn(PicMask), getInterruptVector(vector)};
}

TEST(SerialPort, OutOfRangePortNumbersOpenCom1) {
  // One value from each side of the valid range 1 to 4.
  for (std::uint8_t n : {0, 7}) {
    VirtualMachine vm;
    vm.call([&] {
      InitPort(n);
      EXPECT_EQ(vm.row(1), "InitPort(COM1)...");
      EXPECT_EQ(PortBase, 0x3F8);
      EXPECT_EQ(portIn(0x3F8 + Ier), 0x01);
      EXPECT_EQ(portIn(0x3F8 + Mcr), 0x0A);  // RTS and OUT2, DTR off
      // A clear bit in the mask lets the interrupt line through; a set bit blocks it.
      EXPECT_EQ(portIn(PicMask) & 0x10, 0);
      EXPECT_EQ(getInterruptVector(0x0C), &PortIsr);
      EXPECT_EQ(vm.kline().baud(), 10400);
      EXPECT_TRUE(vm.kline().rts());
      EXPECT_FALSE(vm.kline().dtr());
    });
    EXPECT_EQ(vm.openedDevices(), std::vector<std::string>{"/dev/ttyS0"});
  }
}

TEST(SerialPort, Com2UsesItsBaseMaskBitAndVector) {
  VirtualMachine vm;
  vm.call([&] {
    // Kept to show that PortIsr got into the vector through InitPort and was not there already.
    const InterruptHandler before = getInterruptVector(0x0B);
    InitPort(2);
    EXPECT_EQ(PortBase, 0x2F8);
    EXPECT_EQ(portIn(0x2F8 + Ier), 0x01);
    EXPECT_EQ(portIn(PicMask) & 0x08, 0);
    EXPECT_NE(portIn(PicMask) & 0x10, 0) << "COM1's line stays masked";
    EXPECT_EQ(getInterruptVector(0x0B), &PortIsr);
    EXPECT_NE(before, &PortIsr);
  });
  EXPECT_EQ(vm.openedDevices(), std::vector<std::string>{"/dev/ttyS1"});
}

TEST(SerialPort, SecondInitPortRestoresTheFirst) {
  VirtualMachine vm;
  vm.call([&] {
    const InterruptHandler com1Vector = getInterruptVector(0x0C);
    InitPort(1);
    InitPort(2);
    // PortBase is 0x2F8 by now, so COM1 is addressed by its numbers. Its registers are zero only
    // if the restore ran before PortBase changed.
    const Restored com1 = look(0x3F8, 0x0C);
    EXPECT_EQ(com1.ier, 0);
    EXPECT_EQ(com1.mcr, 0);
    EXPECT_NE(com1.mask & 0x10, 0);
    EXPECT_EQ(com1.vector, com1Vector);
    EXPECT_EQ(vm.kline().timesClosed(), 1);
    EXPECT_TRUE(vm.kline().isOpen());
  });
}

// At every end of the program the UART, the mask and the vector are put back and the
// device is closed; the status is 0.
TEST(SerialPort, ProgramEndRestoresTheHardware) {
  // Puts the power-on handler into the vector, so that the value read next does not depend on
  // tests that ran earlier.
  resetPcHardware();
  const InterruptHandler powerOnVector = getInterruptVector(0x0C);
  for (const bool adapterEchoes : {true, false}) {
    VirtualMachine vm;
    if (!adapterEchoes) vm.kline().setEcho(testing::Echo::None);  // a fatal error at start-up
    // With a working adapter this Esc ends the main loop; in the other pass the program ends
    // during start-up.
    vm.press(std::string(1, static_cast<char>(key::Esc)), 5);
    EXPECT_EQ(vm.run({}), 0);
    EXPECT_FALSE(vm.ranOutOfTime());
    const Restored com1 = look(0x3F8, 0x0C);
    EXPECT_EQ(com1.ier, 0) << adapterEchoes;
    EXPECT_EQ(com1.mcr, 0);
    EXPECT_NE(com1.mask & 0x10, 0);
    EXPECT_EQ(com1.vector, powerOnVector);
    EXPECT_FALSE(vm.kline().isOpen());
    // Exactly one close shows that the exit procedure ran and did not restore the port twice.
    EXPECT_EQ(vm.kline().timesClosed(), 1);
    EXPECT_FALSE(PortOpen);
  }
}

TEST(SerialPort, DeviceThatCannotBeOpenedEndsWithARedErrorNamingIt) {
  VirtualMachine vm;
  vm.failSerialOpen("Permission denied; the user must be in group dialout");
  EXPECT_EQ(vm.run({"/dev/ttyUSB0", "57600"}), 0);
  EXPECT_EQ(vm.openedDevices(), std::vector<std::string>{"/dev/ttyUSB0"});
  // The banner's seven lines and an empty one come first, which puts InitPort's line on row 9.
  EXPECT_EQ(vm.row(9), "InitPort(COM1)...");
  EXPECT_EQ(vm.row(10), "");
  EXPECT_EQ(vm.row(11).substr(0, 6), "ERROR ");
  EXPECT_NE(vm.screenText(11, 13).find("/dev/ttyUSB0"), std::string::npos) << vm.screenText(11, 13);
  EXPECT_NE(vm.screenText(11, 13).find("dialout"), std::string::npos);
  // PC colour 12 is light red.
  EXPECT_EQ(vm.foreground(1, 11), 12);
  // The program must stop at the failed open and not go on to talk to the ECU.
  EXPECT_EQ(vm.screenText(12, 18).find("startCommunication"), std::string::npos);
}

TEST(SerialPort, SpeedCodesSelectTheBaudRate) {
  const struct {
    std::uint8_t code;
    int baud;
    const char* line;
  } cases[] = {{0x0A, 10400, "SetSpeed(10400)..."},
               {0x00, 10400, "SetSpeed(10400)..."},
               {0x27, 10400, "SetSpeed(10400)..."},
               {0x26, 38400, "SetSpeed(38400)..."},
               {0x39, 57600, "SetSpeed(57600)..."}};
  for (const auto& c : cases) {
    VirtualMachine vm;
    vm.call([&] {
      InitPort(1);
      SetSpeed(c.code);
      // Row 1 holds InitPort's own line.
      EXPECT_EQ(vm.row(2), c.line);
      EXPECT_EQ(vm.kline().baud(), c.baud) << static_cast<int>(c.code);
      EXPECT_EQ(portIn(0x3F8 + Ier), 0x01) << "the interrupt enable register keeps its value";
    });
  }
}

TEST(SerialPort, RingHolds255UnreadBytesAndDropsTheNext) {
  VirtualMachine vm;
  vm.call([&] {
    InitPort(1);
    Message bytes;
    for (int i = 0; i < 255; ++i) bytes.append(static_cast<std::uint8_t>(i));
    vm.kline().deliver(bytes, vm.monotonicMicroseconds());
    // At 10400 baud and ten bits a byte, 255 bytes take about 0.245 s, so 0.3 s is after the last
    // of them.
    vm.kline().deliver({0xEE}, vm.monotonicMicroseconds() + 300'000);  // the 256th, after the others
    // Eight ticks are about 0.44 s, long enough for the late byte to arrive too.
    waitTicks(8);
    EXPECT_EQ(receiveRingCount(), 255);
    // Reading 0 to 254 in order shows that the newest byte was dropped, not the oldest.
    for (int i = 0; i < 255; ++i) {
      ASSERT_EQ(ReceiveByte(), i);
      ASSERT_FALSE(PortTimeout);
    }
    EXPECT_EQ(receiveRingCount(), 0);
  });
}

TEST(SerialPort, ReceiveByteTimesOutAfter20Ticks) {
  // Also across midnight: the wait still lasts its 20 ticks.
  for (const std::uint64_t startOfDay : {36'000'000'000ull, 86'399'500'000ull}) {
    VirtualMachine vm;
    vm.startAtMicrosecondsSinceMidnight(startOfDay);
    vm.call([&] {
      InitPort(1);
      const std::uint32_t start = biosTicks();
      const std::uint64_t startTime = vm.monotonicMicroseconds();
      ReceiveByte();
      EXPECT_TRUE(PortTimeout);
      EXPECT_EQ(ticksSince(start), 20u);
      const double seconds = (vm.monotonicMicroseconds() - startTime) / 1e6;
      // The wait starts somewhere inside a tick, so the first of the 20 may be cut short: between
      // 1.044 and 1.099 s at 18.2065 ticks a second.
      EXPECT_GT(seconds, 19 / 18.2065);
      EXPECT_LE(seconds, 20 / 18.2065 + 1e-6);
      EXPECT_EQ(receiveRingCount(), 0);
    });
  }
}

TEST(SerialPort, LineThatStopsTakingBytesTimesOutTheTransmitter) {
  VirtualMachine vm;
  vm.call([&] {
    InitPort(1);
    SendByte(0x55);
    EXPECT_FALSE(PortTimeout);
    vm.kline().stopAccepting();
    SendByte(0x56);  // held in the UART: the line took nothing
    EXPECT_FALSE(PortTimeout);
    const std::uint32_t start = biosTicks();
    // The byte before still fills the holding register, so this one finds no room and waits out
    // its 18 ticks.
    SendByte(0x57);
    EXPECT_TRUE(PortTimeout);
    EXPECT_EQ(ticksSince(start), 18u);
  });
}

}  // namespace
}  // namespace tervane
