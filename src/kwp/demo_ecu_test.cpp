/*
 * Checks the demo answers at two levels: demoResponse called directly for exact bytes and shapes,
 * and request with DemoMode set for timing and side effects. Random answers are tested by their
 * ranges and lengths over many draws, and by comparing two separate runs.
 */
#include "kwp/demo_ecu.h"

#include <gtest/gtest.h>

#include <set>

#include "kwp/request.h"
#include "platform/random.h"
#include "shell/settings.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

// Copies the characters as they are, so the expected text must be ASCII, where code page 866 has
// the same values.
Message text(const char* s) {
  Message m;
  for (; *s; ++s) m.append(static_cast<std::uint8_t>(*s));
  return m;
}

TEST(DemoEcu, FixedAnswers) {
  const struct {
    Message q;
    Message answer;
  } cases[] = {
      {{0x81}, {0x6B, 0x8F}},
      {{0x10, 0x81, 0x39}, {0x81}},
      {{0x82}, {}},
      {{0x20}, {}},
      {{0x3E, 0x01}, {}},
      {{0x11, 0x01}, {}},
      {{0x3B, 0x90, 'X'}, {}},
      {{0x14, 0x00, 0x00}, {0x00, 0x00}},
      {{0x1A, 0x90}, text("_VAZ21083-0000010-20")},
      {{0x1A, 0x9A}, text("_M1V13F04")},
      {{0x1A, 0x93}, {}},
      {{0x21, 0xA0}, {0x5F, 0x12, 0x34}},
      {{0x21, 0xA3}, text("_01-01-1999")},
      {{0x21, 0x04}, {}},
      {{0x30, 0x0E, 0x01}, {}},
      {{0x27, 0x01}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(demoResponse(c.q), c.answer) << static_cast<int>(c.q[1]);
}

TEST(DemoEcu, RandomAnswersKeepTheirShape) {
  resetRandom();
  std::set<int> record1Lengths, record2Lengths, codeCounts;
  bool sawFF = false;
  // The rarest outcome checked below is one code count out of five. With even draws, 200 rounds
  // miss a given count with a chance of 0.8 to the power 200, which is practically zero.
  for (int i = 0; i < 200; ++i) {
    const Message r1 = demoResponse({0x21, 0x01});
    record1Lengths.insert(r1.length());
    EXPECT_EQ(r1[1], 0x01);
    // Starts at 2 because byte 1 is the record identifier, not a random byte.
    for (int k = 2; k <= r1.length(); ++k) sawFF |= r1[k] == 0xFF;
    const Message r2 = demoResponse({0x21, 0x02});
    record2Lengths.insert(r2.length());
    EXPECT_EQ(r2[1], 0x02);
    const Message ports = demoResponse({0x21, 0x03});
    EXPECT_EQ(ports.length(), 11);
    EXPECT_EQ(ports[1], 0x03);

    const Message codes = demoResponse({0x18, 0x00, 0x00, 0x00});
    const int n = codes[1];
    codeCounts.insert(n);
    ASSERT_EQ(codes.length(), 1 + 3 * n);  // zero codes is the one byte 00, not empty
    for (int k = 0; k < n; ++k) {
      // Code k begins at position 2 + 3 * k, after the count byte: for k = 1 its bytes are 5, 6
      // and 7.
      EXPECT_LT(codes[2 + 3 * k], 10);
      EXPECT_LT(codes[3 + 3 * k], 100);
      EXPECT_EQ(codes[4 + 3 * k], 0xF0);
    }
    EXPECT_EQ(demoResponse({0x23, 0x00, 0xFD, 0x00, 0x40}).length(), 64);
    const Message output = demoResponse({0x30, 0x0D, 0x01});
    ASSERT_EQ(output.length(), 3);
    EXPECT_EQ(output[1], 0x5F);
    EXPECT_LT(output[3], 2);
    EXPECT_EQ(demoResponse({0x30, 0x61, 0x01}).length(), 3);
  }
  EXPECT_EQ(record1Lengths, (std::set<int>{33, 35}));
  EXPECT_EQ(record2Lengths, (std::set<int>{25, 26}));
  EXPECT_EQ(codeCounts, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(sawFF) << "record bytes are 0 to 254";
}

// Each run gets its own VirtualMachine and makes five draws of a whole record. Equal lists mean
// that the random sequence starts from the same point in both runs.
TEST(DemoEcu, EveryRunDrawsTheSameValues) {
  std::vector<Message> runs[2];
  for (auto& answers : runs) {
    VirtualMachine vm;
    vm.call([&] {
      DemoMode = true;
      for (int i = 0; i < 5; ++i) answers.push_back(request({0x21, 0x01}));
    });
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(DemoEcu, DemoRequestPausesButTouchesNoPortAndNoScreen) {
  VirtualMachine vm;
  vm.call([&] {
    DemoMode = true;
    const std::uint64_t start = vm.monotonicMicroseconds();
    EXPECT_EQ(request({0x81}), (Message{0x6B, 0x8F}));
    // A three-tick wait that starts inside a tick lasts more than two full ticks of about 54.9 ms,
    // hence the bound just under 109.8 ms.
    EXPECT_GT(vm.monotonicMicroseconds() - start, 109'000u);
    EXPECT_EQ(request({0x27, 0x01}), Message{});
  });
  EXPECT_TRUE(vm.openedDevices().empty());
  // Twenty-five bare line ends are 25 empty rows, so not even the link status was drawn.
  EXPECT_EQ(vm.screenText(), std::string(25, '\n'));
}

}  // namespace
}  // namespace tervane
