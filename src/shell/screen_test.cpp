/*
 * Calls the screen routines directly and reads the result back from the virtual screen as text,
 * colours and cursor position. No program run is involved: the fixture resets the global state,
 * and the static functions of VirtualMachine look at the screen that the routines wrote to. The
 * expected columns follow from the menu's layout, with the right corner on column 73 and the
 * last-error line ending just before it.
 */
#include "shell/screen.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/program_exit.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "testing/virtual_machine.h"

namespace tervane {
namespace {

using testing::VirtualMachine;

// Works on whole strings because a line character such as "─" takes several bytes in UTF-8.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Screen : public ::testing::Test {
 protected:
  // Settings, screen and colour are global, so without this a test would start with what the
  // previous one left, for example DemoMode set to true.
  void SetUp() override { resetProgramState(); }
};

TEST_F(Screen, MenuBoxStandsOnRows19To25) {
  DemoMode = true;
  drawMenu();
  EXPECT_EQ(VirtualMachine::row(19), "┌" + repeat("─", 71) + "┐");
  EXPECT_EQ(VirtualMachine::row(20), "│ 1 Read codes      6 View mode       A Memory page 1   F Schematic     │");
  EXPECT_EQ(VirtualMachine::row(21), "│ 2 Clear codes     7 Current codes   B Memory page 2   G LOG: AIR      │");
  EXPECT_EQ(VirtualMachine::row(22), "│ 3 Reset ECU       8 Param 1         C Write ident     H LOG: DET      │");
  EXPECT_EQ(VirtualMachine::row(23), "│ 4 Ident info      9 Param 2         D Output control  I LOG: Speed    │");
  EXPECT_EQ(VirtualMachine::row(24), "│ 5 Completing      0 ECU Ports       E Idle/CO control L ...           │");
  EXPECT_EQ(VirtualMachine::row(25), "└ ESC-Exit " + repeat("─", 61) + "┘ DEMO");
}

TEST_F(Screen, MenuColoursKeyLettersLabelsLogEntriesAndDemoMark) {
  DemoMode = true;
  setTextColor(2);  // the top border and the first row's frame take the caller's colour
  drawMenu();
  EXPECT_EQ(VirtualMachine::foreground(1, 19), 2);
  EXPECT_EQ(VirtualMachine::foreground(1, 20), 2);
  EXPECT_EQ(VirtualMachine::foreground(1, 21), 7);
  // Key columns are 18 apart: one key character plus a label of 17.
  for (int column : {3, 21, 39, 57}) EXPECT_EQ(VirtualMachine::foreground(column, 22), 14) << column;
  EXPECT_EQ(VirtualMachine::foreground(4, 20), 7);
  EXPECT_EQ(VirtualMachine::foreground(58, 20), 7);  // Schematic
  for (int row : {21, 22, 23}) EXPECT_EQ(VirtualMachine::foreground(60, row), 11) << row;
  EXPECT_EQ(VirtualMachine::foreground(58, 24), 7);
  // The corner is on column 73, so the five characters of " DEMO" take columns 74 to 78.
  for (int column = 74; column <= 78; ++column) EXPECT_EQ(VirtualMachine::foreground(column, 25), 9);
  EXPECT_EQ(VirtualMachine::foreground(1, 25), 7);
  EXPECT_EQ(textAttr() & 0x0F, 7);
}

TEST_F(Screen, WorkModeMenuLeavesColumns74To80OfRow25Alone) {
  // Six characters fill columns 74 to 79 and leave column 80 blank, which is the space at the end
  // of the expected text.
  goToXY(74, 25);
  writeText("xxxxxx"_866);
  goToXY(10, 7);
  drawMenu();
  EXPECT_EQ(VirtualMachine::rowText(25).substr(VirtualMachine::rowText(25).size() - 7), "xxxxxx ");
  EXPECT_EQ(whereX(), 10);
  EXPECT_EQ(whereY(), 7);
  EXPECT_EQ(textAttr() & 0x0F, 7);
}

TEST_F(Screen, LastErrorIsCutTo46CharactersAndFilledToColumn72) {
  drawMenu();
  struct Case {
    int length;
    int fill;
  };
  // The lengths stand for a text that is cut, one that fits exactly and a short one. The menu is
  // not redrawn between them, so the last case also proves that 36 dashes remove the remains of
  // the 46-character text.
  for (const Case c : {Case{60, 0}, Case{46, 0}, Case{10, 36}}) {
    Message text;
    for (int i = 0; i < c.length; ++i) text.append(static_cast<std::uint8_t>('a' + i % 26));
    goToXY(5, 5);
    setTextColor(3);
    showLastError(text);
    const std::string shown = cp866ToUtf8(text.first(46));
    EXPECT_EQ(VirtualMachine::row(25), "└ ESC-Exit ─ Last Error: " + shown + " " + repeat("─", c.fill) + "┘") << c.length;
    EXPECT_EQ(VirtualMachine::foreground(13, 25), 12);
    // Column 72 holds the red blank behind the text when the text is full length, and otherwise
    // the last dash in colour 7.
    EXPECT_EQ(VirtualMachine::foreground(72, 25), c.fill > 0 ? 7 : 12);
    EXPECT_EQ(whereX(), 5);
    EXPECT_EQ(whereY(), 5);
    EXPECT_EQ(textAttr() & 0x0F, 7);
  }
}

TEST_F(Screen, EmptyLastErrorChangesNothingButSelectsColour7) {
  drawMenu();
  showLastError("ServiceNotSupported"_866);
  const std::string before = VirtualMachine::rowText(25);
  // Red is selected first so that the change to 7 can be seen.
  setTextColor(12);
  showLastError({});
  EXPECT_EQ(VirtualMachine::rowText(25), before);
  EXPECT_EQ(textAttr() & 0x0F, 7);
}

TEST_F(Screen, LinkStatusKeepsCursorAndAttribute) {
  const struct {
    std::uint8_t kind;
    const char* text;
  } cases[] = {{1, "  TimeOut"}, {2, " CS Error"}, {5, "      ???"}, {0, "         "}};
  for (const auto& c : cases) {
    goToXY(3, 4);
    // The attribute has background bits as well as a foreground, so restoring the colour alone
    // would not pass.
    setTextAttr(0x1E);
    showLinkStatus(c.kind);
    EXPECT_EQ(VirtualMachine::rowText(1).substr(69, 9), c.text);
    EXPECT_EQ(VirtualMachine::foreground(78, 1), 12);
    EXPECT_EQ(whereX(), 3);
    EXPECT_EQ(whereY(), 4);
    EXPECT_EQ(textAttr(), 0x1E);
  }
}

TEST_F(Screen, FatalErrorPrintsARedLineAndEndsTheProgram) {
  writeText("startCommunication..."_866);
  // The program's end arrives here as a ProgramEnded exception. The line break inside the message
  // spreads it over rows 2 and 3, and the closing line end leaves the cursor on row 4.
  EXPECT_THROW(fatalError("Нет ответа от адаптера.\r\nПроверьте подключение адаптера."_866), ProgramEnded);
  EXPECT_EQ(VirtualMachine::row(1), "startCommunication...");
  EXPECT_EQ(VirtualMachine::row(2), "ERROR Нет ответа от адаптера.");
  EXPECT_EQ(VirtualMachine::row(3), "Проверьте подключение адаптера.");
  EXPECT_EQ(VirtualMachine::foreground(1, 2), 12);
  EXPECT_EQ(whereY(), 4);
  EXPECT_EQ(textAttr() & 0x0F, 7);
}

TEST_F(Screen, MenuRedrawPutsBackALastErrorWithItsColours) {
  drawMenu();
  showLastError("ecuReset: Неверная длина ответа: 1"_866);
  const std::string shown = VirtualMachine::rowText(25);
  redrawMenuKeepingLastError();
  EXPECT_EQ(VirtualMachine::rowText(25), shown);
  EXPECT_EQ(VirtualMachine::foreground(20, 25), 12);
  // The message is shorter than 46 characters, so column 72 is a dash and must come back in colour
  // 7, not in the red of the text.
  EXPECT_EQ(VirtualMachine::foreground(72, 25), 7);

  // Clearing removes the label from row 25, and with it the sign by which the redraw recognises a
  // message.
  clearScreen();
  redrawMenuKeepingLastError();  // nothing stood there: a plain menu
  EXPECT_EQ(VirtualMachine::row(25), "└ ESC-Exit " + repeat("─", 61) + "┘");
}

}  // namespace
}  // namespace tervane
