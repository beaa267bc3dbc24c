/*
 * Drives the frame layer against a virtual machine whose K-line records what is sent and delivers
 * prepared bytes. The tests cover the header and checksum, the two ways of giving a length, the
 * failures and their indicator texts, the fatal transmitter time-out, number formatting and the
 * pause.
 */
#include "kwp/frame.h"

#include <gtest/gtest.h>

#include "platform/program_exit.h"
#include "port/serial_port.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

TEST(Frame, RequestGoesOutWithHeaderAndChecksum) {
  VirtualMachine vm;
  vm.call([&] {
    InitPort(1);
    sendFrame({0x3E, 0x01});
    // 63 bytes is the longest request whose length still fits in the format byte.
    Message longest;
    for (int i = 0; i < 63; ++i) longest.append(0x01);
    sendFrame(longest);
  });
  ASSERT_EQ(vm.kline().requests().size(), 2u);
  EXPECT_EQ(vm.kline().requests()[0].frame, (Message{0x82, 0x10, 0xF1, 0x3E, 0x01, 0xC2}));
  // 80 + 3F, the largest format byte sendFrame can build from a permitted length.
  EXPECT_EQ(vm.kline().requests()[1].frame[1], 0xBF);
  // Three header bytes, 63 data bytes and the checksum.
  EXPECT_EQ(vm.kline().requests()[1].frame.length(), 67);
}

struct ReceivedCase {
  const char* name;
  Message bytes;
  bool linkError;
  Message data;
  const char* indicator;
};

TEST(Frame, ReceivedFramesAreCheckedAndShown) {
  // The first two rows share the checksum E5, because the format 80 and the length byte 02 add up
  // to the same as the format 82. Setting bit 6 in the third row adds 40 and gives 25.
  const ReceivedCase cases[] = {
      {"length in the format byte", {0x82, 0xF1, 0x10, 0x61, 0x01, 0xE5}, false, {0x61, 0x01}, "         "},
      {"separate length byte", {0x80, 0xF1, 0x10, 0x02, 0x61, 0x01, 0xE5}, false, {0x61, 0x01}, "         "},
      {"format bits 7 and 6 not examined", {0xC2, 0xF1, 0x10, 0x61, 0x01, 0x25}, false, {0x61, 0x01}, "         "},
      {"no data at all", {0x80, 0xF1, 0x10, 0x00, 0x81}, false, {}, "         "},
      {"any addresses", {0x81, 0x33, 0x44, 0x7E, 0x76}, false, {0x7E}, "         "},
      {"wrong checksum", {0x82, 0xF1, 0x10, 0x61, 0x01, 0xE6}, true, {}, " CS Error"},
      {"checksum byte missing", {0x82, 0xF1, 0x10, 0x61, 0x01}, true, {}, "  TimeOut"},
      {"cut in the data", {0x85, 0xF1, 0x10, 0x61}, true, {}, "  TimeOut"},
      {"nothing", {}, true, {}, "  TimeOut"},
  };
  for (const ReceivedCase& c : cases) {
    // A new machine for each case keeps received bytes and indicator text from reaching the next
    // one.
    VirtualMachine vm;
    vm.call([&] {
      InitPort(1);
      vm.kline().deliver(c.bytes, vm.monotonicMicroseconds() + 1000);
      Message m;
      receiveFrame(m);
      EXPECT_EQ(LinkError, c.linkError) << c.name;
      // After a failure m may hold part of the data, as in the case cut after 61, so its content
      // is compared on success alone.
      if (!c.linkError) {
        EXPECT_EQ(m, c.data) << c.name;
      }
      // The indicator takes nine columns, and a good frame leaves them blank, which also erases an
      // earlier error.
      EXPECT_EQ(vm.rowText(1).substr(69, 9), c.indicator) << c.name;
    });
  }
}

TEST(Frame, TransmitterThatStopsIsFatal) {
  VirtualMachine vm;
  const auto status = vm.call([&] {
    InitPort(1);
    vm.kline().stopAccepting();
    sendFrame({0x3E, 0x01});
  });
  // The fatal error ends the program inside vm.call, which hands back the exit status; that status
  // is 0 even here.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vm.row(3), "ERROR Превышено время ожидания передатчика");
  EXPECT_EQ(vm.foreground(1, 3), 12);
}

TEST(Frame, ByteFormatting) {
  EXPECT_EQ(byteToHex(0xFF), (Message{'F', 'F'}));
  EXPECT_EQ(byteToHex(0x0A), (Message{'0', 'A'}));
  EXPECT_EQ(byteToDec(0), (Message{'0'}));
  EXPECT_EQ(byteToDec(7), (Message{'7'}));
  EXPECT_EQ(byteToDec(40), (Message{'4', '0'}));
  EXPECT_EQ(byteToDec(255), (Message{'2', '5', '5'}));
}

TEST(Frame, RequestPauseLastsThreeTicks) {
  VirtualMachine vm;
  vm.call([&] {
    const std::uint64_t start = vm.monotonicMicroseconds();
    requestPause();
    const double ms = (vm.monotonicMicroseconds() - start) / 1000.0;
    // The wait begins at some point inside a tick, so it lasts more than two whole ticks and at
    // most three.
    EXPECT_GT(ms, 2 * 54.9);
    EXPECT_LE(ms, 3 * 54.93);
  });
}

}  // namespace
}  // namespace tervane
