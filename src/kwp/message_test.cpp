/*
 * Pins the edges of Message: numbering from 1, zero for reads outside, silent dropping at
 * capacity, and joining of texts.
 */
#include "kwp/message.h"

#include <gtest/gtest.h>

namespace tervane {
namespace {

TEST(Message, PositionsCountFromOneAndReadZeroOutsideTheBytes) {
  const Message m{0x61, 0x01, 0x42};
  EXPECT_EQ(m.length(), 3);
  EXPECT_EQ(m[1], 0x61);
  EXPECT_EQ(m[3], 0x42);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[4], 0);
  EXPECT_EQ(m[-1], 0);
  EXPECT_EQ(m[1000], 0);
  EXPECT_EQ(m.from(2), (Message{0x01, 0x42}));
  EXPECT_EQ(m.from(4), Message{});
  EXPECT_EQ(m.first(2), (Message{0x61, 0x01}));
  EXPECT_EQ(m.first(9), m);
}

TEST(Message, HoldsAtMost255Bytes) {
  Message m;
  // The byte at position 255 is written when i is 254; the 45 later ones are dropped.
  for (int i = 0; i < 300; ++i) m.append(static_cast<std::uint8_t>(i));
  EXPECT_EQ(m.length(), 255);
  EXPECT_EQ(m[255], 254);
  EXPECT_EQ(m[256], 0);
  m += "xyz"_866;
  EXPECT_EQ(m.length(), 255);
}

TEST(Message, TextsJoin) {
  const Message joined = "ab"_866 + "вг"_866;
  // The two Cyrillic letters are one byte each in code page 866.
  EXPECT_EQ(joined, (Message{'a', 'b', 0xA2, 0xA3}));
  EXPECT_FALSE(joined == (Message{'a', 'b', 0xA2}));
}

}  // namespace
}  // namespace tervane
