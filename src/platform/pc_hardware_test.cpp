/*
 * Drives the hardware model through its ports, as the serial code would, and checks what reaches a
 * fake line and what the interrupt handlers see. FakeHost hands out a FakeLine for each successful
 * attach and keeps its log, so a test can feed incoming bytes, refuse transmission and inspect
 * settings even after the line is closed. Delivery happens only when a test calls
 * serviceSerialHardware(). Handlers are plain functions without a context, so they record into
 * globals that the fixture clears before each test.
 */
#include "platform/pc_hardware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/serial_line.h"

namespace tervane {
namespace {

constexpr std::uint16_t Com1 = 0x3F8;
constexpr std::uint16_t Com2 = 0x2F8;
constexpr std::uint16_t Data = 0, Ier = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5;
constexpr std::uint16_t PicCommand = 0x20, PicMask = 0x21;
constexpr std::uint8_t Dlab = 0x80, Lcr8N1 = 0x03;
constexpr std::uint8_t Dtr = 0x01, Rts = 0x02, Out2 = 0x08;
constexpr std::uint8_t DataReady = 0x01, Overrun = 0x02, ThrEmpty = 0x20, TxEmpty = 0x40;
// Bits in the 8259 mask: 1 << 3 for COM2 and 1 << 4 for COM1.
constexpr std::uint8_t Irq3 = 0x08, Irq4 = 0x10;
// Vector base 0x08 plus the IRQ: 0x08 + 4 and 0x08 + 3.
constexpr std::uint8_t Com1Vector = 0x0C, Com2Vector = 0x0B;

// What the UART model did to its line; outlives the line, which the model owns.
struct LineLog {
  std::vector<int> baudRates;
  struct Frame {
    int dataBits;
    char parity;
    int stopBits;
  };
  std::vector<Frame> frames;
  std::vector<std::pair<bool, bool>> modemLines;
  std::vector<std::uint8_t> transmitted;
  std::deque<std::uint8_t> incoming;
  // Cleared by a test to make transmit() refuse bytes, as a host line with no room would.
  bool accepting = true;
  bool destroyed = false;
};

// Writes into a log it does not own; the log must live until the destructor has set destroyed.
class FakeLine final : public SerialLine {
 public:
  explicit FakeLine(LineLog& log) : log_(log) {}
  ~FakeLine() override { log_.destroyed = true; }
  void setBaudRate(int baud) override { log_.baudRates.push_back(baud); }
  void setFrameFormat(int dataBits, char parity, int stopBits) override {
    log_.frames.push_back({dataBits, parity, stopBits});
  }
  void setModemLines(bool dtr, bool rts) override { log_.modemLines.emplace_back(dtr, rts); }
  bool transmit(std::uint8_t byte) override {
    if (!log_.accepting) return false;
    log_.transmitted.push_back(byte);
    return true;
  }
  // Hands out at most two bytes a call, so that delivery must keep asking.
  int receive(std::uint8_t* buffer, int capacity) override {
    int n = 0;
    while (n < capacity && n < 2 && !log_.incoming.empty()) {
      buffer[n++] = log_.incoming.front();
      log_.incoming.pop_front();
    }
    return n;
  }

 private:
  LineLog& log_;
};

// Opens fake lines in place of devices. Its clock stands at 0 and idle() does nothing, so no byte
// moves behind a test's back.
class FakeHost final : public Host {
 public:
  std::uint64_t monotonicMicroseconds() override { return 0; }
  std::uint64_t microsecondsSinceMidnightAtStart() override { return 0; }
  void idle() override {}
  void pollKeys() override {}
  std::unique_ptr<SerialLine> openSerialLine(const std::string& device,
                                             std::string& reason) override {
    // Noted before the refusal check, so refused attempts are listed as well.
    openedDevices.push_back(device);
    if (!refusal.empty()) {
      reason = refusal;
      return nullptr;
    }
    logs.push_back(std::make_unique<LineLog>());
    return std::make_unique<FakeLine>(*logs.back());
  }
  LineLog& lastLog() { return *logs.back(); }

  std::vector<std::string> openedDevices;
  // Each log has its own allocation: references from lastLog() stay valid when the vector grows
  // for the next line.
  std::vector<std::unique_ptr<LineLog>> logs;
  // While this is not empty, every open fails with it as the reason.
  std::string refusal;
};

// What the installed handlers saw, for handlers that are plain functions.
struct Seen {
  std::uint8_t iir;
  std::uint8_t lsr;
  std::uint8_t rbr;
};
std::vector<Seen> seenByHandler;
std::uint16_t handlerBase = Com1;
bool handlerSendsEoi = true;

// The data register is read last, because that read clears data ready: IIR would then show 0x01
// and LSR no byte.
void readingHandler() {
  const std::uint8_t iir = portIn(handlerBase + Iir);
  const std::uint8_t lsr = portIn(handlerBase + Lsr);
  const std::uint8_t rbr = portIn(handlerBase + Data);
  seenByHandler.push_back({iir, lsr, rbr});
  if (handlerSendsEoi) portOut(PicCommand, 0x20);
}

std::vector<int> com1Calls, com2Calls;
// These two send no end of interrupt, so their IRQ stays in service after the first call until a
// test ends it.
void com1CountingHandler() { com1Calls.push_back(portIn(Com1 + Data)); }
void com2CountingHandler() { com2Calls.push_back(portIn(Com2 + Data)); }

class PcHardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setHost(&host_);
    // The model is one static object shared by all tests, so each starts from the power-on state.
    resetPcHardware();
    seenByHandler.clear();
    com1Calls.clear();
    com2Calls.clear();
    handlerBase = Com1;
    handlerSendsEoi = true;
  }
  void TearDown() override {
    // Closes the lines while host_ still exists. Left open, they would stay in the static model
    // and write to destroyed logs when a later reset closes them.
    resetPcHardware();
    setHost(nullptr);
  }

  // Returns the log of the line opened last, which is this one.
  LineLog& attach(std::uint16_t base) {
    std::string reason;
    EXPECT_TRUE(attachComDevice(base, reason)) << reason;
    return host_.lastLog();
  }

  // Opens the latch, writes the low and high halves, and closes the latch by writing the plain LCR
  // value. With the latch open, offset 1 is the high half and IER is untouched.
  static void setDivisor(std::uint16_t base, std::uint16_t divisor, std::uint8_t lcr = Lcr8N1) {
    portOut(base + Lcr, Dlab | lcr);
    portOut(base + Data, static_cast<std::uint8_t>(divisor & 0xFF));
    portOut(base + Ier, static_cast<std::uint8_t>(divisor >> 8));
    portOut(base + Lcr, lcr);
  }

  // The serial unit's set-up: receive interrupt on, OUT2, the IRQ unmasked.
  static void enableReceiveInterrupt(std::uint16_t base, std::uint8_t irqBit) {
    portOut(base + Ier, 0x01);
    portOut(base + Mcr, Dtr | Rts | Out2);
    // From the power-on mask, clearing Irq4 turns 0xB8 into 0xA8. Reading the mask first keeps the
    // other bits, so a test can enable two ports in turn.
    portOut(PicMask, portIn(PicMask) & ~irqBit);
  }

  FakeHost host_;
};

TEST_F(PcHardwareTest, PowerOnState) {
  EXPECT_EQ(portIn(PicMask), 0xB8);
  for (std::uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) {
    EXPECT_EQ(portIn(base + Lsr), ThrEmpty | TxEmpty) << base;
    EXPECT_EQ(portIn(base + Iir), 0x01) << base;
    EXPECT_EQ(portIn(base + Lcr), 0) << base;
  }
  // Ports that no device decodes float high and keep nothing.
  for (std::uint16_t port : {0x000, 0x278, 0x3F7, 0x400, 0xFFFF}) {
    portOut(port, 0x12);
    EXPECT_EQ(portIn(port), 0xFF) << port;
  }
  portOut(PicMask, 0x5A);
  EXPECT_EQ(portIn(PicMask), 0x5A);
  EXPECT_EQ(comDevice(1), "/dev/ttyS0");
  EXPECT_EQ(comDevice(4), "/dev/ttyS3");
}

struct DivisorCase {
  std::uint16_t divisor;
  int baud;
};
class DivisorTest : public PcHardwareTest, public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(DivisorTest, ClosingTheLatchGivesTheLineItsRate) {
  LineLog& log = attach(Com1);
  setDivisor(Com1, GetParam().divisor);
  // Comparing the whole list also proves that the attach itself set no speed, the divisor still
  // being 0 then.
  EXPECT_EQ(log.baudRates, std::vector<int>{GetParam().baud});
}

// The first three rates come from the table, the others from the division. 0x180 is 384, and
// 115200 / 384 = 300; it is the one case that needs the high half of the divisor.
INSTANTIATE_TEST_SUITE_P(Rates, DivisorTest,
                         ::testing::Values(DivisorCase{11, 10400}, DivisorCase{3, 38400},
                                           DivisorCase{2, 57600}, DivisorCase{12, 9600},
                                           DivisorCase{1, 115200}, DivisorCase{0x180, 300}));

TEST_F(PcHardwareTest, RateIsAppliedWhenTheLatchClosesAndOnlyWhenItChanged) {
  LineLog& log = attach(Com1);
  portOut(Com1 + Lcr, Dlab | Lcr8N1);
  portOut(Com1 + Data, 11);
  portOut(Com1 + Ier, 0);
  EXPECT_TRUE(log.baudRates.empty()) << "the latch is still open";
  portOut(Com1 + Lcr, Lcr8N1);
  // The same divisor again, then an LCR write without touching the latch: both reach
  // applyLineSettings(), and neither may add a rate.
  setDivisor(Com1, 11);
  portOut(Com1 + Lcr, Lcr8N1);
  EXPECT_EQ(log.baudRates, std::vector<int>{10400});
  setDivisor(Com1, 3);
  EXPECT_EQ(log.baudRates, (std::vector<int>{10400, 38400}));
  EXPECT_EQ(log.frames.size(), 1u) << "the format did not change after the first close";
}

TEST_F(PcHardwareTest, FrameFormatFromLineControl) {
  struct Case {
    std::uint8_t lcr;
    int dataBits;
    char parity;
    int stopBits;
  };
  // 0x0F, for instance, is word length 3 (8 bits), two stop bits and parity enabled without the
  // even bit, so odd.
  const Case cases[] = {{0x03, 8, 'N', 1}, {0x1A, 7, 'E', 1}, {0x0F, 8, 'O', 2},
                        {0x2B, 8, 'M', 1}, {0x3B, 8, 'S', 1}, {0x04, 5, 'N', 2}};
  LineLog& log = attach(Com1);
  for (const Case& c : cases) {
    // The divisor stays at 11 throughout, so from the second case on only the format differs.
    setDivisor(Com1, 11, c.lcr);
    ASSERT_FALSE(log.frames.empty());
    EXPECT_EQ(log.frames.back().dataBits, c.dataBits) << int(c.lcr);
    EXPECT_EQ(log.frames.back().parity, c.parity) << int(c.lcr);
    EXPECT_EQ(log.frames.back().stopBits, c.stopBits) << int(c.lcr);
  }
}

TEST_F(PcHardwareTest, LatchSwitchesOffsetsZeroAndOne) {
  LineLog& log = attach(Com1);
  // 0x05 lies within the four writable bits of IER, so it can be read back unchanged.
  portOut(Com1 + Ier, 0x05);
  portOut(Com1 + Lcr, Dlab | Lcr8N1);
  portOut(Com1 + Data, 0x34);
  portOut(Com1 + Ier, 0x12);
  EXPECT_EQ(portIn(Com1 + Data), 0x34);
  EXPECT_EQ(portIn(Com1 + Ier), 0x12);
  EXPECT_TRUE(log.transmitted.empty()) << "a divisor byte is not sent";
  portOut(Com1 + Lcr, Lcr8N1);
  EXPECT_EQ(portIn(Com1 + Ier), 0x05) << "the interrupt enable kept its value";
  portOut(Com1 + Data, 0x81);
  EXPECT_EQ(log.transmitted, std::vector<std::uint8_t>{0x81});
  // 0x1234 is 4660, and the integer division gives 24 baud.
  EXPECT_EQ(log.baudRates, std::vector<int>{115200 / 0x1234});
}

TEST_F(PcHardwareTest, ModemControlSetsDtrAndRtsOnEveryWrite) {
  LineLog& log = attach(Com1);
  // The attach has already passed the modem lines on once; that entry is removed so that the list
  // holds the three writes below.
  log.modemLines.clear();
  portOut(Com1 + Mcr, Dtr | Out2);
  portOut(Com1 + Mcr, Rts);
  // Written twice on purpose: a repeated value must reach the line again.
  portOut(Com1 + Mcr, Rts);
  const std::vector<std::pair<bool, bool>> expected{{true, false}, {false, true}, {false, true}};
  EXPECT_EQ(log.modemLines, expected);
  EXPECT_EQ(portIn(Com1 + Mcr), Rts);
}

TEST_F(PcHardwareTest, AttachOpensTheBoundDeviceAndDetachClosesIt) {
  bindComDevice(2, "/dev/ttyUSB0");
  LineLog& log = attach(Com2);
  std::string reason;
  // 0x3E8 is COM3, which was not bound and so opens its default, /dev/ttyS2.
  ASSERT_TRUE(attachComDevice(0x3E8, reason));
  EXPECT_EQ(host_.openedDevices, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyS2"}));
  detachComDevice(Com2);
  // The log can still be read here because the host owns it, not the closed line.
  EXPECT_TRUE(log.destroyed);
  // Without a line, written bytes go nowhere and the transmitter stays empty.
  portOut(Com2 + Data, 0x55);
  EXPECT_EQ(portIn(Com2 + Lsr) & (ThrEmpty | TxEmpty), ThrEmpty | TxEmpty);
  EXPECT_TRUE(log.transmitted.empty());

  host_.refusal = "Device or resource busy";
  EXPECT_FALSE(attachComDevice(Com1, reason));
  EXPECT_EQ(reason, "Device or resource busy");
  // 0x3F0 is no UART base, so the attach fails before the host is asked.
  EXPECT_FALSE(attachComDevice(0x3F0, reason)) << "no UART there";

  resetPcHardware();
  EXPECT_EQ(comDevice(2), "/dev/ttyS1") << "reset restores the default names";
}

TEST_F(PcHardwareTest, UartProgrammedBeforeAttachGivesTheLineItsSettings) {
  // No line exists yet: these writes change registers only, and the attach must pass them on.
  setDivisor(Com1, 11);
  portOut(Com1 + Mcr, Dtr);
  LineLog& log = attach(Com1);
  EXPECT_EQ(log.baudRates, std::vector<int>{10400});
  ASSERT_EQ(log.frames.size(), 1u);
  EXPECT_EQ(log.frames[0].dataBits, 8);
  // A single entry, from the attach; the MCR write before it had no line to go to.
  EXPECT_EQ(log.modemLines, (std::vector<std::pair<bool, bool>>{{true, false}}));
  // A second line behind the same UART gets the same rate when the unit programs it again.
  detachComDevice(Com1);
  // The divisor survived the detach, so this attach already sets 10400 and the call below adds no
  // second rate.
  LineLog& again = attach(Com1);
  setDivisor(Com1, 11);
  EXPECT_EQ(again.baudRates.back(), 10400);
}

// One setting of the three gates, IER, MCR and the 8259 mask, and whether the handler should run
// with it.
struct GateCase {
  const char* name;
  std::uint8_t ier;
  std::uint8_t mcr;
  std::uint8_t mask;
  bool delivered;
};
class InterruptGateTest : public PcHardwareTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(InterruptGateTest, HandlerRunsOnlyWhenEveryGateIsOpen) {
  const GateCase& c = GetParam();
  LineLog& log = attach(Com1);
  setInterruptVector(Com1Vector, readingHandler);
  portOut(Com1 + Ier, c.ier);
  portOut(Com1 + Mcr, c.mcr);
  portOut(PicMask, c.mask);
  // One byte is enough: it either starts the handler or stays in RBR for the checks below.
  log.incoming = {0x42};
  serviceSerialHardware();
  if (c.delivered) {
    ASSERT_EQ(seenByHandler.size(), 1u);
    EXPECT_EQ(seenByHandler[0].iir, 0x04);
    EXPECT_EQ(seenByHandler[0].lsr & DataReady, DataReady);
    EXPECT_EQ(seenByHandler[0].rbr, 0x42);
  } else {
    EXPECT_TRUE(seenByHandler.empty());
    // A closed gate stops the call to the handler, not the reception.
    EXPECT_EQ(portIn(Com1 + Lsr) & DataReady, DataReady) << "the byte waits in RBR";
    EXPECT_EQ(portIn(Com1 + Data), 0x42);
  }
}

// Each case after the first closes one gate and leaves the others as in AllOpen. OtherIrqUnmasked
// clears bit 3 instead of bit 4: 0xB0 still blocks COM1.
INSTANTIATE_TEST_SUITE_P(
    Gates, InterruptGateTest,
    ::testing::Values(GateCase{"AllOpen", 0x01, Out2, 0xB8 & ~Irq4, true},
                      GateCase{"ReceiveInterruptOff", 0x02, Out2, 0xB8 & ~Irq4, false},
                      GateCase{"Out2Off", 0x01, Dtr | Rts, 0xB8 & ~Irq4, false},
                      GateCase{"Masked", 0x01, Out2, 0xB8, false},
                      GateCase{"OtherIrqUnmasked", 0x01, Out2, 0xB8 & ~Irq3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcHardwareTest, IrqInServiceHoldsFurtherInterruptsUntilEndOfInterrupt) {
  LineLog& log = attach(Com1);
  setInterruptVector(Com1Vector, readingHandler);
  enableReceiveInterrupt(Com1, Irq4);
  handlerSendsEoi = false;
  // The handler reads 0x01 and leaves IRQ 4 in service, so 0x02 is received without a call and
  // waits in RBR.
  log.incoming = {0x01, 0x02};
  serviceSerialHardware();
  ASSERT_EQ(seenByHandler.size(), 1u) << "the IRQ stays in service without an end";
  EXPECT_EQ(portIn(Com1 + Data), 0x02);
  // Ending the interrupt does not call the handler for the earlier byte; the next byte received
  // does.
  portOut(PicCommand, 0x20);
  log.incoming = {0x03};
  serviceSerialHardware();
  ASSERT_EQ(seenByHandler.size(), 2u);
  EXPECT_EQ(seenByHandler[1].rbr, 0x03);
}

TEST_F(PcHardwareTest, EveryHeldByteReachesTheHandlerInOneService) {
  LineLog& log = attach(Com1);
  setInterruptVector(Com1Vector, readingHandler);
  enableReceiveInterrupt(Com1, Irq4);
  // FakeLine gives two bytes a call, so the service gets 2, 2 and 1, then 0, which ends it.
  log.incoming = {0xC1, 0x6B, 0x8F, 0x83, 0xF1};
  serviceSerialHardware();
  ASSERT_EQ(seenByHandler.size(), 5u);
  const std::uint8_t expected[] = {0xC1, 0x6B, 0x8F, 0x83, 0xF1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(seenByHandler[i].rbr, expected[i]) << i;
    EXPECT_EQ(seenByHandler[i].iir, 0x04) << i;
    // Overrun must stay clear: each byte is read by its handler before the next one is stored.
    EXPECT_EQ(seenByHandler[i].lsr & (DataReady | Overrun), DataReady) << i;
  }
  EXPECT_EQ(portIn(Com1 + Iir), 0x01) << "nothing left pending";
  EXPECT_TRUE(log.incoming.empty());
}

TEST_F(PcHardwareTest, UnreadBytesOverrun) {
  LineLog& log = attach(Com1);
  enableReceiveInterrupt(Com1, Irq4);  // the default handler only ends the interrupt
  // 0x10 sets data ready, 0x20 finds it still set and raises overrun, and 0x30 is what remains in
  // RBR.
  log.incoming = {0x10, 0x20, 0x30};
  serviceSerialHardware();
  EXPECT_EQ(portIn(Com1 + Iir), 0x04);
  // Both bits are checked in a single read, because that read clears overrun, as the next line
  // confirms.
  EXPECT_EQ(portIn(Com1 + Lsr) & (DataReady | Overrun), DataReady | Overrun);
  EXPECT_EQ(portIn(Com1 + Lsr) & Overrun, 0) << "reading LSR clears overrun";
  EXPECT_EQ(portIn(Com1 + Data), 0x30);
  EXPECT_EQ(portIn(Com1 + Lsr) & DataReady, 0) << "reading RBR clears data ready";
  // The default handler ended each interrupt: a later byte still gets one.
  setInterruptVector(Com1Vector, readingHandler);
  log.incoming = {0x40};
  serviceSerialHardware();
  ASSERT_EQ(seenByHandler.size(), 1u);
  EXPECT_EQ(seenByHandler[0].lsr & Overrun, 0);
}

// COM1 is serviced first, then COM2, so IRQs 4 and 3 are both in service (0x18) after the first
// round.
TEST_F(PcHardwareTest, EndOfInterruptEndsTheHighestPriorityFirst) {
  LineLog& com1 = attach(Com1);
  LineLog& com2 = attach(Com2);
  setInterruptVector(Com1Vector, com1CountingHandler);
  setInterruptVector(Com2Vector, com2CountingHandler);
  enableReceiveInterrupt(Com1, Irq4);
  enableReceiveInterrupt(Com2, Irq3);
  com1.incoming = {0x01};
  com2.incoming = {0x02};
  serviceSerialHardware();  // both stay in service: the handlers send no end
  ASSERT_EQ(com1Calls.size(), 1u);
  ASSERT_EQ(com2Calls.size(), 1u);
  // A non-specific end picks the lowest IRQ number, leaving 0x10: COM2 gets its next call while
  // COM1 remains blocked.
  portOut(PicCommand, 0x20);  // ends IRQ 3, COM2's
  com1.incoming = {0x03};
  com2.incoming = {0x04};
  serviceSerialHardware();
  EXPECT_EQ(com1Calls.size(), 1u);
  EXPECT_EQ(com2Calls, (std::vector<int>{0x02, 0x04}));
}

TEST_F(PcHardwareTest, RefusedTransmitByteIsHeldUntilTheLineTakesIt) {
  LineLog& log = attach(Com1);
  log.accepting = false;
  portOut(Com1 + Data, 0x81);
  EXPECT_EQ(portIn(Com1 + Lsr) & (ThrEmpty | TxEmpty), 0);
  // The retry is refused too, and the byte must stay held rather than be dropped.
  serviceSerialHardware();
  EXPECT_EQ(portIn(Com1 + Lsr) & ThrEmpty, 0) << "still refused";
  EXPECT_TRUE(log.transmitted.empty());
  log.accepting = true;
  serviceSerialHardware();
  EXPECT_EQ(log.transmitted, std::vector<std::uint8_t>{0x81});
  EXPECT_EQ(portIn(Com1 + Lsr) & (ThrEmpty | TxEmpty), ThrEmpty | TxEmpty);
  // The held byte goes out before one written after it.
  log.accepting = false;
  portOut(Com1 + Data, 0x10);
  log.accepting = true;
  // This write first hands over the held 0x10, which the line now accepts, and then sends 0xF1
  // directly, without a service in between.
  portOut(Com1 + Data, 0xF1);
  EXPECT_EQ(log.transmitted, (std::vector<std::uint8_t>{0x81, 0x10, 0xF1}));
}

TEST_F(PcHardwareTest, DefaultVectorsAreRestoredAndEndTheInterrupt) {
  const InterruptHandler defaultHandler = getInterruptVector(0x08);
  ASSERT_NE(defaultHandler, nullptr);
  // All eight IRQ vectors share the one default handler; the numbers on either side, 0x07 and
  // 0x10, start out null.
  for (int v = 0x08; v <= 0x0F; ++v) EXPECT_EQ(getInterruptVector(v), defaultHandler) << v;
  EXPECT_EQ(getInterruptVector(0x07), nullptr);
  EXPECT_EQ(getInterruptVector(0x10), nullptr);
  EXPECT_EQ(getInterruptVector(0xFF), nullptr);

  setInterruptVector(Com1Vector, com1CountingHandler);
  // 0x60 belongs to no IRQ: the reset has to clear the whole table, not just the eight default
  // entries.
  setInterruptVector(0x60, com1CountingHandler);
  resetPcHardware();
  EXPECT_EQ(getInterruptVector(Com1Vector), defaultHandler);
  EXPECT_EQ(getInterruptVector(0x60), nullptr);

  // The default handler is what ends an interrupt left in service.
  LineLog& log = attach(Com1);
  setInterruptVector(Com1Vector, com1CountingHandler);
  enableReceiveInterrupt(Com1, Irq4);
  log.incoming = {0x01};
  serviceSerialHardware();
  // Called directly, it sends the end of interrupt that com1CountingHandler leaves out. Without it
  // IRQ 4 would stay in service and 0x02 would not be counted.
  defaultHandler();
  log.incoming = {0x02};
  serviceSerialHardware();
  EXPECT_EQ(com1Calls, (std::vector<int>{0x01, 0x02}));
}

}  // namespace
}  // namespace tervane
