/*
 * Exercises the console through its public calls and reads the result back through the virtual
 * machine's static screen helpers, which give the rows as UTF-8 and the colours as numbers. The
 * console is shared by the whole program, so the fixture resets it before each test; no test may
 * rely on what another left behind.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

class Console : public ::testing::Test {
 protected:
  void SetUp() override { resetConsole(); }
};

TEST_F(Console, WritingPastColumn80WrapsAndRow25Scrolls) {
  goToXY(79, 1);
  // "a" and "b" fill columns 79 and 80; "c" lands in column 1 of the next row.
  writeText("abc"_866);
  EXPECT_EQ(VirtualMachine::rowText(1).substr(78), "ab");
  EXPECT_EQ(VirtualMachine::row(2), "c");
  EXPECT_EQ(whereX(), 2);

  goToXY(1, 24);
  writeText("top"_866);
  goToXY(1, 25);
  writeText("last"_866);
  setTextAttr(0x1F);
  writeLine();  // scrolls: the new bottom row is blank in the current attribute
  EXPECT_EQ(VirtualMachine::row(23), "top");
  EXPECT_EQ(VirtualMachine::row(24), "last");
  EXPECT_EQ(VirtualMachine::row(25), "");
  // The high half of 1F: the scrolled-in row takes the attribute set just before writeLine, not
  // that of the rows above.
  EXPECT_EQ(VirtualMachine::background(1, 25), 1);
  EXPECT_EQ(whereY(), 25);

  goToXY(80, 25);
  writeChar('z');  // a wrap on row 25 scrolls too
  EXPECT_EQ(VirtualMachine::rowText(24).back(), 'z');
  EXPECT_EQ(whereX(), 1);
  EXPECT_EQ(whereY(), 25);
}

TEST_F(Console, CarriageReturnLineFeedAndBackspaceMoveTheCursor) {
  goToXY(5, 3);
  // "ab" fills columns 5 and 6, "c" goes to column 1, and the line feed leads to column 2 of row
  // 4. There "d" is overwritten by "e" after the backspace, and "f" leaves the cursor in column 4.
  writeText("ab\rc\nd\bef"_866);
  EXPECT_EQ(VirtualMachine::row(3), "c   ab");
  EXPECT_EQ(VirtualMachine::row(4), " ef");  // the line feed keeps the column; backspace steps back
  EXPECT_EQ(whereX(), 4);
  goToXY(1, 6);
  writeText("\x10\x11\x18\x19"_866);  // glyphs, not control characters
  EXPECT_EQ(VirtualMachine::row(6), "►◄↑↓");
}

TEST_F(Console, ClearScreenFillsWithTheCurrentAttributeAndHomesTheCursor) {
  goToXY(10, 10);
  setTextColor(14);
  setTextBackground(1);
  clearScreen();
  EXPECT_EQ(whereX(), 1);
  EXPECT_EQ(whereY(), 1);
  EXPECT_EQ(VirtualMachine::foreground(80, 25), 14);
  EXPECT_EQ(VirtualMachine::background(80, 25), 1);
  EXPECT_EQ(textAttr(), 0x1E);
}

TEST_F(Console, NumbersAreRightAlignedWithADecimalPointWhateverTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because the next setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");  // where installed, it would use a decimal comma
  struct Case {
    double value;
    int width, decimals;
    const char* shown;
  };
  // The cases cover rounding (21.99 becomes 22.0), a small negative value, and a value wider than
  // its field: 6553.5 in width 3 is shown whole.
  const Case reals[] = {{-1.0, 7, 3, " -1.000"}, {21.99, 7, 1, "   22.0"}, {-0.00390625, 7, 3, " -0.004"},
                        {127.5, 7, 1, "  127.5"}, {6553.5, 3, 1, "6553.5"}, {4.98046875, 5, 2, " 4.98"}};
  for (const Case& c : reals) {
    resetConsole();
    writeReal(c.value, c.width, c.decimals);
    EXPECT_EQ(VirtualMachine::row(1), c.shown) << c.value;
  }
  resetConsole();
  writeInt(-40, 7);
  writeInt(10200, 3);
  writeInt(5);
  // The three numbers run together: -40 padded to seven places, then 10200 wider than its field,
  // then 5 with no field.
  EXPECT_EQ(VirtualMachine::row(1), "    -40102005");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(Console, ExtendedKeysEnterTheBufferWholeOrNotAtAll) {
  pushExtendedKey(key::Up);
  EXPECT_EQ(readKey(), key::ExtendedKey);
  EXPECT_EQ(readKey(), key::Up);

  // One slot left: an extended key no longer fits, a plain key still does.
  constexpr int FillToOneFreeSlot = 254;
  // The buffer holds 255 keys, so 254 leave one slot. The two keys read above have moved the
  // indexes on, so this filling also crosses the end of the array.
  for (int i = 0; i < FillToOneFreeSlot; ++i) pushKey('a');
  pushExtendedKey(key::Down);
  pushKey('b');
  for (int i = 0; i < FillToOneFreeSlot; ++i) ASSERT_EQ(readKey(), 'a');
  EXPECT_EQ(readKey(), 'b');
}

}  // namespace
}  // namespace tervane
