/*
 * Checks the character table in both directions, the compile-time literals and the run-time
 * conversion of outside text. The expected bytes are written out as numbers, so a wrong table
 * entry cannot hide behind its own inverse.
 */
#include "platform/cp866.h"

#include <gtest/gtest.h>

namespace tervane {
namespace {

TEST(Cp866, EveryByteRoundTripsThroughUnicode) {
  // An int counter, since a byte could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const auto back = unicodeToCp866(cp866ToUnicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp866, TextsBecomeCodePage866AtCompileTime) {
  constexpr auto& text = "Ошибка ПЗУ ёЁ °C"_866;
  const std::uint8_t expected[] = {0x8E, 0xE8, 0xA8, 0xA1, 0xAA, 0xA0, ' ',  0x8F, 0x87,
                                   0x93, ' ',  0xF1, 0xF0, ' ',  0xF8, 'C'};
  ASSERT_EQ(text.size(), sizeof expected);
  for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text.bytes[i], expected[i]) << i;
}

TEST(Cp866, PcGlyphsBoxDrawingAndControlCharacters) {
  constexpr auto& arrows = "↑◄►↓"_866;
  EXPECT_EQ(arrows.bytes[0], 0x18);
  EXPECT_EQ(arrows.bytes[1], 0x11);
  EXPECT_EQ(arrows.bytes[2], 0x10);
  EXPECT_EQ(arrows.bytes[3], 0x19);
  constexpr auto& box = "┌─┐│└┘├┤┬┴┼═╪█"_866;
  const std::uint8_t boxBytes[] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5, 0xCD, 0xD8, 0xDB};
  for (std::size_t i = 0; i < box.size(); ++i) EXPECT_EQ(box.bytes[i], boxBytes[i]) << i;
  constexpr auto& lineEnd = "\r\n"_866;  // control characters stand for themselves
  EXPECT_EQ(lineEnd.bytes[0], 0x0D);
  EXPECT_EQ(lineEnd.bytes[1], 0x0A);
  EXPECT_EQ(cp866ToUnicode(0x18), U'↑');
  // The two directions differ for control codes: "\r" in a text becomes 0D, but 0D is shown as a
  // note.
  EXPECT_EQ(cp866ToUnicode(0x0D), U'♪');
}

TEST(Cp866, OutsideTextWithoutACodePage866FormGetsQuestionMarks) {
  EXPECT_EQ(utf8ToCp866("/dev/ttyUSB0"), "/dev/ttyUSB0");
  // The euro sign takes three bytes in UTF-8 but yields a single "?".
  EXPECT_EQ(utf8ToCp866("€д"), std::string("?\xA4"));
  // The literal is split because "\xFFb" would read the b as another hex digit.
  EXPECT_EQ(utf8ToCp866(std::string("a\xFF" "b")), "a?b");
  const std::uint8_t bytes[] = {0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2, 0xDB};
  EXPECT_EQ(cp866ToUtf8(TextView(bytes, sizeof bytes)), "Привет█");
}

}  // namespace
}  // namespace tervane
